// The frame window: its view and status bar laid out, the status-bar toggle keeping the
// texts, the object deleted after the window's last message; and the bitmap button: its
// size, the image of each state, the pointer's hover and what it draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/afx/BitmapButton.h"
#include "platform/afx/FrameWnd.h"
#include "platform/afx/StatusBarCtrl.h"
#include "platform/gdi/Dib.h"
#include "platform/user/DisplayDriver.h"

// Checks frame windows and bitmap buttons against a headless display that the fixture selects
// before a test body runs. The frame cases send or post window messages, then read the resulting
// geometry back through RectIn in the parent's client coordinates. The button cases use an image
// list of four solid colours, so a state can be checked twice: by the index ImageFor returns and
// by the pixel DrawItem paints. RECT gets an equality operator and a printer so that EXPECT_EQ can
// compare rectangles and show them.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest finds this by argument-dependent lookup, so it stands in the global namespace beside
// RECT; inside the anonymous namespace below it would not be found and a failure would not show
// the coordinates in this form.
inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// Drains the queue without blocking, since PeekMessageW returns FALSE once it is empty. The cap of
// 10000 ends the loop even if handling a message keeps posting new ones.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

RECT RectIn(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // GetWindowRect gives screen coordinates. A RECT has the layout of two POINTs in a row, so a
    // count of 2 converts both corners in one call.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600)); }
};

// A frame that counts its final messages through a flag it does not own.
class CountingFrame : public CFrameWnd {
public:
    explicit CountingFrame(int* finals) : m_finals(finals) {}

protected:
    // Counts through the pointer because the frame may be deleted right after this call; a counter
    // inside the object could not be read then.
    void OnFinalMessage() override { ++*m_finals; }

private:
    // Must outlive the frame: the last message still writes through it.
    int* m_finals;
};

TEST_F(FrameTest, TheViewFillsWhatTheStatusBarLeavesAndTheToggleKeepsTheTexts) {
    CFrameWnd frame;
    ASSERT_TRUE(frame.Create(L"frame", WS_POPUP | WS_VISIBLE, 0, RECT{0, 0, 300, 200}));
    CWnd view;
    ASSERT_TRUE(view.CreateEx(0, nullptr, L"view", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &frame, 1));
    frame.m_hWndClient = view.GetSafeHwnd();
    ASSERT_TRUE(frame.CreateSimpleStatusBar(L"Ready"));
    CStatusBarCtrl bar;
    ASSERT_TRUE(bar.SubclassWindow(frame.m_hWndStatusBar));
    EXPECT_EQ(GetDlgCtrlID(frame.m_hWndStatusBar), static_cast<int>(ATL_IDW_STATUS_BAR));
    // These are the right edges of the parts: the first ends at x = 100, and -1 runs the second to
    // the bar's own right edge.
    const int edges[] = {100, -1};
    bar.SetParts(2, edges);
    bar.SetText(L"first", 0, 0);
    bar.SetText(L"second", 1, 0);
    frame.UpdateLayout();

    // The bar's height is not fixed by the test, so its top is measured once and serves as the
    // view's expected bottom here and again after the second toggle.
    const RECT barRect = RectIn(frame, frame.m_hWndStatusBar);
    EXPECT_EQ(barRect.bottom, 200);
    EXPECT_EQ(RectIn(frame, view), (RECT{0, 0, 300, barRect.top}));

    // View > Status Bar hides the bar and gives the view the whole client area...
    frame.SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_FALSE(IsWindowVisible(frame.m_hWndStatusBar));
    EXPECT_EQ(RectIn(frame, view), (RECT{0, 0, 300, 200}));
    // ...and shows it again with its texts.
    frame.SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_TRUE(IsWindowVisible(frame.m_hWndStatusBar));
    EXPECT_EQ(RectIn(frame, view), (RECT{0, 0, 300, barRect.top}));
    EXPECT_EQ(bar.GetText(0), L"first");
    EXPECT_EQ(bar.GetText(1), L"second");

    // A resize lays the frame out again.
    frame.MoveWindow(RECT{0, 0, 400, 250});
    EXPECT_EQ(RectIn(frame, frame.m_hWndStatusBar).bottom, 250);
    EXPECT_EQ(RectIn(frame, view).right, 400);
}

TEST_F(FrameTest, AFrameLeftToItselfIsDeletedAfterItsLastMessage) {
    int finals = 0;
    auto* frame = new CountingFrame(&finals);
    // With this set the frame deletes itself, so it must come from new and the test must not
    // delete it.
    frame->SetDeleteOnFinalMessage(true);
    ASSERT_TRUE(frame->Create(L"frame", WS_POPUP | WS_VISIBLE, 0, RECT{0, 0, 100, 100}));
    // Taken now because the frame pointer dangles after Pump; only the handle and the counter can
    // be looked at then.
    HWND hwnd = frame->GetSafeHwnd();
    PostMessageW(hwnd, WM_CLOSE, 0, 0);  // the default handling destroys the window
    Pump();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(finals, 1);  // and the object is gone (the sanitizer build checks for the leak)

    // One that is not left to itself stays.
    int kept = 0;
    // This one lives on the stack, which works only because deletion on the final message was not
    // asked for. DestroyWindow delivers the last message before it returns, so no Pump is needed.
    CountingFrame stays(&kept);
    ASSERT_TRUE(stays.Create(L"frame", WS_POPUP, 0, RECT{0, 0, 100, 100}));
    stays.DestroyWindow();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(stays.GetSafeHwnd(), nullptr);
}

// Four 11 x 11 images side by side in one 32-bit list, each a solid colour.
constexpr COLORREF kImageColors[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(90, 90, 90)};

HIMAGELIST FourImages() {
    BITMAPINFO info = platform::TopDown32Info(44, 11);
    void* bits = nullptr;
    HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 44; ++x) {
            // Integer division turns the column into an image index: 0 to 10 give 0, 11 to 21 give
            // 1, and 43 gives 3.
            const COLORREF c = kImageColors[x / 11];
            // COLORREF keeps red in the low byte, while a 32-bit DIB pixel keeps blue there, so
            // the channels are placed one by one. RGB(200, 0, 0) is 0x000000C8 and becomes
            // 0xFFC80000, with full alpha in the top byte.
            out[y * 44 + x] = 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
                              (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
        }
    HIMAGELIST list = ImageList_Create(11, 11, ILC_COLOR32, 4, 0);
    // The list takes its own copy of the pixels, so the strip can be deleted straight after.
    ImageList_Add(list, strip, nullptr);
    DeleteObject(strip);
    return list;
}

class BitmapButtonTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0));
    }
    CWnd parent;
};

TEST_F(BitmapButtonTest, AnAutoSizedButtonTakesTheImagesSize) {
    CBitmapButton button(BMPBTN_HOVER | BMPBTN_AUTOSIZE);
    button.SetImageList(FourImages());
    ASSERT_TRUE(button.Create(L"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{20, 4, 60, 40}, &parent, 1005));
    // The corner (20, 4) is kept while the requested 40 x 36 gives way to the image's 11 x 11: 20
    // + 11 = 31 and 4 + 11 = 15.
    EXPECT_EQ(RectIn(parent, button), (RECT{20, 4, 31, 15}));
    // The style passed to Create names no button type, so owner drawing has to come from the
    // button class itself.
    EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_OWNERDRAW));

    CBitmapButton fixed(BMPBTN_HOVER);
    fixed.SetImageList(FourImages());
    ASSERT_TRUE(fixed.Create(L"Help", WS_CHILD | WS_VISIBLE, RECT{40, 4, 60, 40}, &parent, 1008));
    EXPECT_EQ(RectIn(parent, fixed), (RECT{40, 4, 60, 40}));
}

TEST_F(BitmapButtonTest, EachStateShowsItsImage) {
    struct Case {
        DWORD style;
        bool hover;
        UINT state;
        int image;
    };
    // The rows fix the precedence: pressed and disabled both win over hover, and hover shows only
    // when neither is set.
    const Case cases[] = {
        {BMPBTN_HOVER, false, 0, 0},
        {BMPBTN_HOVER, false, ODS_SELECTED, 1},
        {BMPBTN_HOVER, true, 0, 2},
        {BMPBTN_HOVER, true, ODS_SELECTED, 1},
        {BMPBTN_HOVER, true, ODS_DISABLED, 3},
        {0, true, 0, 0},  // without the hover style the pointer changes nothing
    };
    for (const Case& c : cases) {
        CBitmapButton button(c.style | BMPBTN_AUTOSIZE);
        button.SetImageList(FourImages());
        button.SetImages(0, 1, 2, 3);
        ASSERT_TRUE(button.Create(L"b", WS_CHILD | WS_VISIBLE, RECT{0, 0, 11, 11}, &parent, 7));
        // Hover is entered through the message and not set directly; (3, 3) lies inside the 11 x
        // 11 button.
        if (c.hover) button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(button.ImageFor(c.state), c.image) << "style " << c.style << " state " << c.state;

        // What it draws is that image.
        BITMAPINFO info = platform::TopDown32Info(11, 11);
        void* bits = nullptr;
        HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, target);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.hwndItem = button;
        item.hDC = dc;
        item.rcItem = RECT{0, 0, 11, 11};
        item.itemState = c.state;
        // Called directly with a hand-filled structure, so the state drawn is exactly the row's
        // and does not depend on the window being painted.
        button.DrawItem(&item);
        EXPECT_EQ(GetPixel(dc, 5, 5), kImageColors[c.image]);
        // A bitmap cannot be deleted properly while it is selected into a DC, so the old object
        // goes back first.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(target);
    }
}

TEST_F(BitmapButtonTest, UnsetImagesFallBackToTheNormalOneAndTheHoverEndsWhenThePointerLeaves) {
    CBitmapButton button(BMPBTN_HOVER | BMPBTN_AUTOSIZE);
    button.SetImageList(FourImages());
    button.SetImages(0);
    ASSERT_TRUE(button.Create(L"b", WS_CHILD | WS_VISIBLE, RECT{0, 0, 11, 11}, &parent, 7));
    EXPECT_EQ(button.ImageFor(ODS_SELECTED), 0);
    EXPECT_EQ(button.ImageFor(ODS_DISABLED), 0);
    // Gives the hover state an image of its own; with only the normal image set, the last check
    // would read 0 whether or not the hover had ended.
    button.SetImages(0, 1, 2, 3);
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    EXPECT_TRUE(button.IsHover());
    button.SendMessage(WM_MOUSELEAVE);
    EXPECT_FALSE(button.IsHover());
    EXPECT_EQ(button.ImageFor(0), 0);
}

}  // namespace
