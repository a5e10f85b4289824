// The editor's skinned window on the headless display, with the frame's own nine parts and
// artwork: fitting and the layout of view and status bar, the back buffer and its shortcut
// after a move, growing and shrinking, the minimum size of a drag, the hit-test and cursor
// tables, and a press on the first part moving the window.
#include <gtest/gtest.h>

#include <ostream>

#include "didi2mp3/dexoeditor/FrameSkin.h"
#include "didi2mp3/dexoeditor/SkinBaseWindow.h"
#include "platform/user/DisplayDriver.h"

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// The frame's window is 761 x 528: the parts' own sizes add 25 and 16 to the design size.
constexpr int kSkinWidth = 761;
constexpr int kSkinHeight = 528;
constexpr std::uint32_t kNight = 0xFF10233Au;

void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT RectIn(HWND parent, HWND child) {
    RECT r = WindowRect(child);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A frame with the editor's skin, a plain view and a status bar.
class TestFrame : public CSkinBaseWindow<TestFrame> {
public:
    bool Make() { return Create(L"skin", kStyle | WS_VISIBLE, kExStyle, RECT{50, 40, 350, 240}) != FALSE; }

    POINT minimum{0, 0};
    CWnd view;
    CWnd bar;

protected:
    void OnGetMinMaxInfo(MINMAXINFO* info) override {
        CSkinBaseWindow::OnGetMinMaxInfo(info);
        if (minimum.x > 0) info->ptMinTrackSize = minimum;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_CREATE) return CSkinBaseWindow::WindowProc(message, wParam, lParam);
        for (const FrameBitmapPart& p : kFrameBitmapParts)
            AddBitmapPart(p.bitmap, p.rect.left, p.rect.top, p.rect.right, p.rect.bottom, p.horizontalAnchor,
                          p.verticalAnchor, p.hitKind, p.useKey, kFrameKey);
        view.CreateEx(0, nullptr, L"view", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, this, 1);
        m_hWndClient = view.GetSafeHwnd();
        CreateSimpleStatusBar(L"Ready");
        bar.SubclassWindow(m_hWndStatusBar);
        AddWindowPart(&view, 0, 0);
        AddWindowPart(&bar, 0, 0);
        OnSkinCreate();
        return 0;
    }
};

class SkinBaseWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1600, 1000));
        ASSERT_TRUE(frame.Make());
        Pump();
    }
    void Redraw() {
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        Pump();
    }
    TestFrame frame;
};

TEST_F(SkinBaseWindowTest, TheWindowTakesThePartsSizeAndShapeAndLosesItsCaption) {
    const RECT r = WindowRect(frame);
    EXPECT_EQ(r, (RECT{50, 40, 50 + kSkinWidth, 40 + kSkinHeight}));
    EXPECT_EQ(GetWindowLongPtrW(frame, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(frame, region), ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));  // the rounded corners are cut away
    EXPECT_FALSE(PtInRegion(region, kSkinWidth - 1, kSkinHeight - 1));
    EXPECT_TRUE(PtInRegion(region, 8, 8));
    EXPECT_TRUE(PtInRegion(region, kSkinWidth - 1, 200));
    DeleteObject(region);
}

TEST_F(SkinBaseWindowTest, At600By400TheViewSitsInsideTheBorderAndTheBarAlongTheBottom) {
    frame.MoveWindow(RECT{50, 40, 650, 440});
    Pump();
    EXPECT_EQ(RectIn(frame, frame.view), (RECT{16, 21, 16 + 568, 21 + 342}));
    const RECT bar = RectIn(frame, frame.bar);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.right, 600);
    EXPECT_EQ(bar.bottom, 400);
    EXPECT_GT(bar.bottom - bar.top, 0);
    // The parts followed their anchors.
    RECT part{};
    frame.Part(4)->GetRect(&part);  // right edge
    EXPECT_EQ(part, (RECT{584, 22, 600, 400 - 16}));
    frame.Part(7)->GetRect(&part);  // bottom-right corner
    EXPECT_EQ(part, (RECT{575, 384, 600, 400}));
    frame.Part(8)->GetRect(&part);  // centre
    EXPECT_EQ(part, (RECT{17, 22, 584, 384}));
}

TEST_F(SkinBaseWindowTest, AfterAMoveTheUncoveredAreaComesFromTheBackBufferWithoutDrawingParts) {
    Redraw();
    const unsigned drawn = frame.PartsDrawn();
    ASSERT_GT(drawn, 0u);
    EXPECT_EQ(frame.BackBufferSize().cx, kSkinWidth);
    EXPECT_EQ(frame.BackBufferSize().cy, kSkinHeight);

    // Moved, then uncovered: the erase copies from the back buffer.
    frame.SetWindowPos(nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HDC dc = GetDC(frame);
    const RECT uncovered{100, 0, 300, 200};
    HRGN clip = CreateRectRgnIndirect(&uncovered);
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    // Paint over it first, so the copy shows.
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &uncovered, white);
    DeleteObject(white);
    frame.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
    ReleaseDC(frame, dc);
    EXPECT_EQ(frame.PartsDrawn(), drawn);
    auto picture = platform::WindowPixels(frame);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Get(150, 0), kNight);  // the top edge's outline

    // Without a move, an erase draws the parts again.
    Redraw();
    EXPECT_GT(frame.PartsDrawn(), drawn);
}

TEST_F(SkinBaseWindowTest, GrowingMakesABiggerBackBufferAndShrinkingKeepsIt) {
    Redraw();
    frame.MoveWindow(RECT{0, 0, 1000, 700});
    Redraw();
    EXPECT_EQ(frame.BackBufferSize().cx, 1000);
    EXPECT_EQ(frame.BackBufferSize().cy, 700);
    frame.MoveWindow(RECT{0, 0, 600, 400});
    Redraw();
    EXPECT_EQ(frame.BackBufferSize().cx, 1000);
    EXPECT_EQ(frame.BackBufferSize().cy, 700);
    auto picture = platform::WindowPixels(frame);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Get(300, 0), kNight);
    EXPECT_EQ(picture->Get(599, 200), kNight);  // the right edge's outline moved with it
}

TEST_F(SkinBaseWindowTest, AWindowTooBigForABackBufferPaintsItsPartsDirectly) {
    const int wide = TestFrame::kMaxBackBufferSide + 100;
    frame.MoveWindow(RECT{0, 0, wide, 300});
    Redraw();
    EXPECT_EQ(frame.BackBufferSize().cx, 0);
    auto picture = platform::WindowPixels(frame);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Get(wide / 2, 0), kNight);
}

// Drags the part under client point `from` by `d` as the system delivers it: the cursor at
// the press, the press to the window, the moves to the window holding the capture.
void Drag(TestFrame& frame, POINT from, POINT d) {
    POINT press = from;
    ClientToScreen(frame, &press);
    platform::DeliverMouse(press, WM_MOUSEMOVE, 0);
    Pump();
    frame.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    const POINT to{press.x + d.x, press.y + d.y};
    platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(to, WM_LBUTTONUP, 0);
    Pump();
}

TEST_F(SkinBaseWindowTest, DraggingTheCornerStopsAtTheMinimumAndHasNoUpperLimit) {
    frame.minimum = POINT{400, 300};
    const RECT before = WindowRect(frame);
    Drag(frame, POINT{kSkinWidth - 5, kSkinHeight - 5}, POINT{-600, -400});
    EXPECT_FALSE(frame.IsDragging());
    EXPECT_EQ(GetCapture(), nullptr);
    RECT after = WindowRect(frame);
    EXPECT_EQ(after, (RECT{before.left, before.top, before.left + 400, before.top + 300}));
    EXPECT_EQ(RectIn(frame, frame.view), (RECT{16, 21, 400 - 16, 300 - 37}));

    Drag(frame, POINT{395, 295}, POINT{700, 500});
    after = WindowRect(frame);
    EXPECT_EQ(after.right - after.left, 1100);
    EXPECT_EQ(after.bottom - after.top, 800);

    // The right edge resizes the width only.
    Drag(frame, POINT{1100 - 3, 400}, POINT{-100, 50});
    after = WindowRect(frame);
    EXPECT_EQ(after.right - after.left, 1000);
    EXPECT_EQ(after.bottom - after.top, 800);
}

TEST_F(SkinBaseWindowTest, HitTestAndCursorTable) {
    struct Case {
        POINT at;  // client
        LRESULT hit;
        LPCWSTR cursor;  // null: the window leaves the cursor to the default handling
    };
    const Case cases[] = {
        {{0, 0}, HTCAPTION, nullptr},                            // cut away: no part
        {{8, 8}, HTCAPTION, nullptr},                            // top-left corner
        {{300, 10}, HTCAPTION, nullptr},                         // top edge
        {{kSkinWidth - 10, 10}, HTCLIENT, IDC_SIZEWE},           // top-right corner
        {{5, 200}, HTCAPTION, nullptr},                          // left edge
        {{kSkinWidth - 5, 200}, HTCLIENT, IDC_SIZEWE},           // right edge
        {{8, kSkinHeight - 8}, HTCAPTION, nullptr},              // bottom-left corner
        {{300, kSkinHeight - 5}, HTCLIENT, IDC_SIZENS},          // bottom edge
        {{kSkinWidth - 8, kSkinHeight - 8}, HTCLIENT, IDC_SIZENWSE},  // bottom-right corner
        {{300, 200}, HTCAPTION, nullptr},                        // centre
    };
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    for (const Case& c : cases) {
        POINT screen = c.at;
        ClientToScreen(frame, &screen);
        EXPECT_EQ(frame.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), c.hit)
            << c.at.x << ", " << c.at.y;
        platform::DeliverMouse(screen, WM_MOUSEMOVE, 0);
        Pump();
        SetCursor(arrow);
        const LRESULT handled = frame.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(frame.GetSafeHwnd()),
                                                  MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        if (c.cursor != nullptr) {
            EXPECT_TRUE(handled) << c.at.x << ", " << c.at.y;
            EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor)) << c.at.x << ", " << c.at.y;
        } else {
            EXPECT_EQ(GetCursor(), arrow) << c.at.x << ", " << c.at.y;
        }
    }
}

TEST_F(SkinBaseWindowTest, APressOnTheFirstPartMovesTheWindowWhateverItsHitKind) {
    frame.Part(0)->m_hitKind = SKIN_BOTTOM | SKIN_RIGHT;
    const RECT before = WindowRect(frame);
    const POINT press{before.left + 8, before.top + 8};
    ASSERT_EQ(frame.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(press.x, press.y)), HTCAPTION);
    const POINT to{press.x + 30, press.y + 20};
    SetCapture(frame);  // so that the moves below come to this thread
    platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(to, WM_LBUTTONUP, 0);
    frame.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(press.x, press.y));
    Pump();
    const RECT after = WindowRect(frame);
    EXPECT_EQ(after, (RECT{before.left + 30, before.top + 20, before.right + 30, before.bottom + 20}));
}

}  // namespace
