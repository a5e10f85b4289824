// Skinned dialogs and buttons on the headless display: regions from key colours, fitting,
// anchors, hit kinds, dragging, the background window and its stacking, the button's
// frames, and one whole dialog rendered to a picture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "jovixserv/skin/SkinBackgroundDlg.h"
#include "jovixserv/skin/SkinBaseButton.h"
#include "jovixserv/skin/SkinBkPart.h"
#include "testing/TempDir.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/TestWindow.h"
#include "platform/user/tests/WindowManagerSession.h"
#include "platform/user/tests/Xvfb.h"
#include "platform/kernel/Text.h"
#include "testing/Tool.h"

namespace {

// Resources of this test (CMakeLists.txt).
constexpr WORD kBody = 301;     // 300 x 200, key colour outside a body with a notch
constexpr WORD kGrip = 302;     // 20 x 20
// The strip is 252 pixels wide, so five frames of 50 leave two spare columns at its right end;
// kStrip250 divides without a rest.
constexpr WORD kStrip250 = 303;
constexpr WORD kStrip252 = 304;
constexpr WORD kBackdrop = 310;  // PNG 300 x 200: an opaque panel inside a half-transparent white rim
constexpr COLORREF kKey = RGB(255, 0, 255);

// Expected colours are written with full alpha. The pixel reads below OR in 0xFF000000 before they
// compare, so the alpha a surface happens to hold does not matter.
constexpr std::uint32_t kPanel = 0xFFD08020u;
// The index is the frame number that CSkinBaseButton::ChooseFrames returns: 0 normal, 1 pressed, 2
// hover, 3 focus, 4 disabled.
constexpr std::uint32_t kStripColours[5] = {0xFF2060C0u, 0xFF103060u, 0xFF60A0FFu, 0xFF20A040u, 0xFF808080u};

// Empties this thread's queue and returns as soon as nothing is waiting, so it does not wait for
// timers that are not yet due. The bound of 10000 messages keeps a window that posts without end
// from hanging the test.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// C++ has no arrays of length zero, so this holds one zeroed item; the item count of 0 at the end
// of kPlainTemplate says that there are none.
const DLGITEMTEMPLATE kNoItems[1] = {};
// The caption style and the small size are there to be replaced: a first part with open edges
// gives the dialog its own size, and the test for that also checks that WS_CAPTION is gone.
const DLGTEMPLATE kPlainTemplate = {WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 20, 20, 60, 40, L"Skin", 8, L"Sans", kNoItems, 0};

// Runs a callback during initialisation, so that each test can add its own parts once the window
// exists but before the base class finishes setting up.
class TestDialog : public CSkinBaseDialog {
public:
    // atEnd is handed to AddOwnZOrderLink: 1 appends the dialog's link to the shared list, 0 puts
    // it at the front.
    explicit TestDialog(std::function<void(TestDialog&)> setup, int atEnd = 1)
        : CSkinBaseDialog(0, nullptr), m_setup(std::move(setup)), m_atEnd(atEnd) {}

    // The order matters: the window rectangle is recorded before the parts can resize the window,
    // the parts are in place when the base class initialises, and the z-order link is added last.
    BOOL OnInitDialog() override {
        ::GetWindowRect(m_hWnd, &initialRect);
        // Calling an empty std::function would throw, so a dialog without a setup callback skips
        // this step.
        if (m_setup) m_setup(*this);
        const BOOL result = CSkinBaseDialog::OnInitDialog();
        AddOwnZOrderLink(m_atEnd);
        return result;
    }
    // The base class fills in its limits first and the test's values then replace them. Just x is
    // tested, so a limit with x at 0 is ignored even if its y is set.
    void OnGetMinMaxInfo(MINMAXINFO* info) override {
        CSkinBaseDialog::OnGetMinMaxInfo(info);
        if (minimum.x > 0) info->ptMinTrackSize = minimum;
        if (maximum.x > 0) info->ptMaxTrackSize = maximum;
    }

    // Screen rectangle of the window as the template made it, kept so that tests can tell a resize
    // from a move.
    RECT initialRect{};
    // Zero leaves the base class's limit in force. A test has to set this in its setup callback or
    // later, before the size is dragged.
    POINT minimum{0, 0};
    POINT maximum{0, 0};

private:
    std::function<void(TestDialog&)> m_setup;
    int m_atEnd;
};

// The result is in screen coordinates. Starting from zeros means a failed call gives an empty
// rectangle and not stack garbage.
RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// A plain child window of the dialog, laid out by anchors.
class Child : public CWnd {
public:
    // rect is in the parent's client coordinates, so the parent must already have its window; the
    // tests call this from the setup callback or after CreateIndirect.
    bool Make(CWnd* parent, RECT rect) {
        return CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, rect, parent, 0) != FALSE;
    }
};

class SkinDialogTest : public ::testing::Test {
protected:
    // Each test starts on a new display of 800 x 600, so windows, capture and pointer position do
    // not carry over. The positions used in the tests are chosen to fit this size.
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600)); }
};

TEST_F(SkinDialogTest, KeyedPartShapesTheWindowRegionExactly) {
    // The empty rectangle is enough here: a keyed part takes the size of its bitmap. The last two
    // arguments switch the key colour on and name it.
    TestDialog dialog([](TestDialog& d) { d.AddBitmapPart(kBody, RECT{0, 0, 0, 0}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, kKey); });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn returns ERROR for a window without a region, which would mean that the key
    // colour was not applied at all. Region coordinates start at the window's corner, so with the
    // part at 0,0 they equal bitmap pixels.
    ASSERT_NE(GetWindowRgn(dialog, region), ERROR);
    // Mismatches are counted and checked once, so a wrong shape gives one failure and not up to
    // 60000.
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            // The expected shape is built in steps: first the body without its 10-pixel border,
            // then the notch at its upper edge and one single pixel are taken out again.
            bool inside = x >= 10 && x < 290 && y >= 10 && y < 190;
            if (x >= 130 && x < 170 && y >= 10 && y < 30) inside = false;  // the notch
            // This pixel's green differs from that of kKey, yet it is expected to be cut out,
            // while the red 254 at 60,50 must stay. A match is therefore not a plain comparison of
            // the whole colour.
            if (x == 50 && y == 50) inside = false;                          // red 255, green 16, blue 255
            if ((PtInRegion(region, x, y) != FALSE) != inside) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(PtInRegion(region, 60, 50)) << "red 254 is not the key colour";
    DeleteObject(region);
}

TEST_F(SkinDialogTest, MovedPartKeepsItsShape) {
    TestDialog dialog([](TestDialog& d) { d.AddBitmapPart(kBody, RECT{0, 0, 0, 0}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, kKey); });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    // Parts are numbered from 0 in the order in which they were added.
    auto* part = dialog.Part(0);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(part->GetRegion(region));
    // Before the move the hole is at the bitmap's own position; asking for the region here also
    // means that the shape has been built once before the part moves.
    EXPECT_FALSE(PtInRegion(region, 50, 50));
    // Moved, the cached shape moves along; a keyed part keeps its bitmap's size.
    part->SetRect(RECT{40, 30, 41, 31}, false);
    // The rectangle asked for above is 1 x 1, but its width comes back as 300: just the corner at
    // 40,30 is taken over.
    RECT rect{};
    part->GetRect(&rect);
    EXPECT_EQ(rect.right - rect.left, 300);
    ASSERT_TRUE(part->GetRegion(region));
    // The same bitmap pixels are tested as before, shifted by 40,30: the hole at 50,50 is now at
    // 90,80 and must no longer be found at its old place.
    EXPECT_FALSE(PtInRegion(region, 40 + 50, 30 + 50));
    EXPECT_TRUE(PtInRegion(region, 40 + 60, 30 + 50));
    EXPECT_FALSE(PtInRegion(region, 40 + 150, 30 + 15));  // the notch
    // The notch ends at bitmap row 30, so row 35 in the same column is inside the body again.
    EXPECT_TRUE(PtInRegion(region, 40 + 150, 30 + 35));
    // HitTest takes dialog coordinates as well: 60,50 is bitmap pixel 20,20, while 5,5 lies left
    // of and above the moved part.
    EXPECT_TRUE(part->HitTest(40 + 20, 30 + 20));
    EXPECT_FALSE(part->HitTest(5, 5));
    DeleteObject(region);
}

TEST_F(SkinDialogTest, FirstPartWithOpenEdgesSizesTheDialog) {
    // A right and bottom edge of -1 means open: the part takes the 300 x 200 of its bitmap, and as
    // the first part it passes that size on to the dialog.
    TestDialog dialog([](TestDialog& d) { d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 0, 0); });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    const RECT r = WindowRect(dialog);
    EXPECT_EQ(r.left, dialog.initialRect.left);
    EXPECT_EQ(r.top, dialog.initialRect.top);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    // The template asked for a caption. A skinned dialog drops it, so that client and window
    // coordinates share one origin, and becomes a layered window.
    EXPECT_EQ(GetWindowLongPtrW(dialog, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_NE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
}

TEST_F(SkinDialogTest, AnchorsFollowTheDialogsWidth) {
    // Declared before the dialog so that they are destroyed after it: the dialog's parts are made
    // from pointers to these objects.
    Child right, stretched, left;
    TestDialog dialog([&](TestDialog& d) {
        d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0, 0);
        // A failing ASSERT inside the lambda leaves just the lambda. The test itself goes on and
        // fails later at the positions it checks.
        ASSERT_TRUE(right.Make(&d, RECT{250, 20, 280, 40}));
        ASSERT_TRUE(stretched.Make(&d, RECT{20, 60, 280, 80}));
        ASSERT_TRUE(left.Make(&d, RECT{20, 100, 60, 120}));
        d.AddWindowPart(&right, SKIN_RIGHT, 0);
        d.AddWindowPart(&stretched, SKIN_STRETCH, 0);
        d.AddWindowPart(&left, SKIN_LEFT, 0);
    });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    RECT r = WindowRect(dialog);
    // The dialog grows from 300 to 350 pixels. The right-anchored child moves by 50, from 250..280
    // to 300..330; the stretched one keeps its left edge at 20 and its right edge goes from 280 to
    // 330; the left one stays at 20..60.
    MoveWindow(dialog, r.left, r.top, 350, 200, TRUE);
    Pump();
    // Window rectangles are in screen coordinates, so both corners are mapped back to the dialog's
    // client area; the count of 2 makes MapWindowPoints treat the RECT as two points.
    auto clientRect = [&](CWnd& child) {
        RECT c = WindowRect(child);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&c), 2);
        return c;
    };
    EXPECT_EQ(clientRect(right).left, 300);
    EXPECT_EQ(clientRect(right).right, 330);
    EXPECT_EQ(clientRect(stretched).left, 20);
    EXPECT_EQ(clientRect(stretched).right, 330);
    EXPECT_EQ(clientRect(left).left, 20);
    EXPECT_EQ(clientRect(left).right, 60);
    // The stretched bitmap part grew with the dialog: the region covers the new width.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    GetWindowRgn(dialog, region);
    // x = 340 lies beyond the original 300 pixels, so it is in the region just if the region was
    // rebuilt after the resize.
    EXPECT_TRUE(PtInRegion(region, 340, 100));
    DeleteObject(region);
}

TEST_F(SkinDialogTest, PressOnTheFirstPartMovesTheDialogEvenWithAResizeHitKind) {
    TestDialog dialog([](TestDialog& d) {
        d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_BOTTOM | SKIN_RIGHT, 0, 0);
    });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    Pump();
    const RECT before = WindowRect(dialog);
    const POINT press{before.left + 100, before.top + 100};
    // The part's hit kind names the bottom and right edges, yet the first part answers as a
    // caption. A later part with the same kind answers HTCLIENT, as the resize test below shows.
    ASSERT_EQ(SendMessageW(dialog, WM_NCHITTEST, 0, MAKELPARAM(press.x, press.y)), HTCAPTION);
    // The dialog's own pixels are of the key colour, which input falls through; the press
    // is handed to it as the system does for a caption hit.
    const POINT to{press.x + 30, press.y + 20};
    SetCapture(dialog);  // so that the moves below come to this thread
    // The move and the release are queued before the press is sent. A caption press runs a modal
    // move loop that returns when the button is released, so mouse input delivered after that call
    // would come too late.
    platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(to, WM_LBUTTONUP, 0);
    SendMessageW(dialog, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(press.x, press.y));
    Pump();
    const RECT after = WindowRect(dialog);
    EXPECT_EQ(after.left, before.left + 30);
    EXPECT_EQ(after.top, before.top + 20);
    EXPECT_EQ(after.right - after.left, 300);
    ASSERT_NE(dialog.Background(), nullptr);
    // The background is a window of its own, so it has to be moved along with the dialog; here
    // both corners must match again.
    const RECT behind = WindowRect(*dialog.Background());
    EXPECT_EQ(behind.left, after.left);
    EXPECT_EQ(behind.top, after.top);
}

TEST_F(SkinDialogTest, DraggingTheArtworkMovesTheDialog) {
    TestDialog dialog([](TestDialog& d) {
        // With the key colour switched on, the dialog lets input through where it shows that
        // colour. That is why the press below can be delivered as ordinary mouse input.
        d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, kKey);
        d.AddPngImage(kBackdrop, RECT{0, 0, -1, -1}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0);
    });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    Pump();
    const RECT before = WindowRect(dialog);
    // A press on the artwork reaches the background window, which moves as by its caption.
    const POINT press{before.left + 100, before.top + 100};
    const POINT to{press.x - 15, press.y + 40};
    platform::DeliverMouse(press, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(to, WM_LBUTTONUP, 0);
    Pump();
    const RECT after = WindowRect(dialog);
    EXPECT_EQ(after.left, before.left - 15);
    EXPECT_EQ(after.top, before.top + 40);
    EXPECT_EQ(WindowRect(*dialog.Background()).left, after.left);
    // GW_HWNDNEXT is the next window below in the stacking order, so this also checks that the
    // drag did not let another window in between.
    EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), dialog.Background()->GetSafeHwnd());
}

TEST_F(SkinDialogTest, ResizeHandleStopsAtTheMinimumSize) {
    TestDialog dialog([](TestDialog& d) {
        d.minimum = POINT{388, 148};
        // The body ends at 380 x 160 and the 20 x 20 grip starts at 380,140, so together they
        // cover 400 x 160, which becomes the size of the dialog.
        d.AddBitmapPart(kBody, RECT{0, 0, 380, 160}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0, 0);
        d.AddBitmapPart(kGrip, RECT{380, 140, -1, -1}, SKIN_RIGHT, SKIN_BOTTOM, SKIN_BOTTOM | SKIN_RIGHT, 0, 0);
    });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    Pump();
    const RECT before = WindowRect(dialog);
    ASSERT_EQ(before.right - before.left, 400);
    ASSERT_EQ(before.bottom - before.top, 160);
    const POINT press{before.left + 390, before.top + 150};
    // A resize handle is an ordinary client hit: the dialog follows the drag itself by taking the
    // mouse capture, and not through the system's caption move.
    EXPECT_EQ(SendMessageW(dialog, WM_NCHITTEST, 0, MAKELPARAM(press.x, press.y)), HTCLIENT);
    // As the system would: the cursor is at the press, the press goes to the dialog, and
    // the moves come to the window that took the capture.
    platform::DeliverMouse(press, WM_MOUSEMOVE, 0);
    Pump();
    // The position of this message is in client coordinates, unlike that of WM_NCHITTEST above,
    // which is in screen coordinates.
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(390, 150));
    EXPECT_EQ(GetCapture(), static_cast<HWND>(dialog));
    const POINT to{press.x - 50, press.y - 50};
    platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(to, WM_LBUTTONUP, 0);
    Pump();
    // The capture has to be given back on release, or other windows would get no more mouse input.
    EXPECT_EQ(GetCapture(), nullptr);
    const RECT after = WindowRect(dialog);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // The pointer went 50 back on both axes, which would give 350 x 110. Both are below the
    // minimum, so the dialog stops at 388 x 148 with its top left corner unmoved.
    EXPECT_EQ(after.right - after.left, 388);
    EXPECT_EQ(after.bottom - after.top, 148);
    // The grip moved with the bottom-right corner.
    RECT grip{};
    dialog.Part(1)->GetRect(&grip);
    EXPECT_EQ(grip.right, 388);
    EXPECT_EQ(grip.bottom, 148);
}

TEST_F(SkinDialogTest, ResizeHandleStopsAtTheMaximumSize) {
    TestDialog dialog([](TestDialog& d) {
        d.maximum = POINT{430, 175};
        d.AddBitmapPart(kBody, RECT{0, 0, 380, 160}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0, 0);
        d.AddBitmapPart(kGrip, RECT{380, 140, -1, -1}, SKIN_RIGHT, SKIN_BOTTOM, SKIN_BOTTOM | SKIN_RIGHT, 0, 0);
    });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    Pump();
    const RECT before = WindowRect(dialog);
    const POINT press{before.left + 390, before.top + 150};
    platform::DeliverMouse(press, WM_MOUSEMOVE, 0);
    Pump();
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(390, 150));
    // The drag state lasts from the press on the handle until the button is released, and is
    // checked on both sides.
    EXPECT_TRUE(dialog.IsDragging());
    const POINT to{press.x + 200, press.y + 200};
    platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(to, WM_LBUTTONUP, 0);
    Pump();
    EXPECT_FALSE(dialog.IsDragging());
    const RECT after = WindowRect(dialog);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // Following the pointer by 200 would give 600 x 360; the maximum cuts this to 430 x 175.
    EXPECT_EQ(after.right - after.left, 430);
    EXPECT_EQ(after.bottom - after.top, 175);
}

TEST_F(SkinDialogTest, DragRectTable) {
    // Zeroed fields mean no limit, so during the table just the minimum size applies.
    MINMAXINFO limits{};
    limits.ptMinTrackSize = POINT{388, 148};
    const RECT start{100, 100, 500, 260};
    // hitKind holds the edges being dragged, d is how far the pointer has moved, and expected is
    // the resulting window rectangle.
    struct Case {
        int hitKind;
        POINT d;
        RECT expected;
    };
    // The start is 400 x 160. Where the minimum applies, the dragged edge gives way and the
    // opposite one stays: dragging the left edge by 50 would leave a width of 350, so left becomes
    // 500 - 388 = 112. In the same way a top edge dragged by 50 stops at 260 - 148 = 112. A plain
    // move shifts all four edges and keeps the size.
    const Case cases[] = {
        {SKIN_MOVE, {10, -5}, {110, 95, 510, 255}},
        {SKIN_RIGHT, {30, 0}, {100, 100, 530, 260}},
        {SKIN_RIGHT, {-50, 0}, {100, 100, 488, 260}},
        {SKIN_LEFT, {50, 0}, {112, 100, 500, 260}},
        {SKIN_TOP | SKIN_LEFT, {50, 50}, {112, 112, 500, 260}},
        {SKIN_BOTTOM, {0, -40}, {100, 100, 500, 248}},
    };
    for (const auto& c : cases) {
        const RECT r = CSkinBaseDialog::DragRect(start, c.d, c.hitKind, limits);
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.hitKind << ": " << r.left << "," << r.top << "," << r.right << ","
                                                << r.bottom;
    }
    limits.ptMaxTrackSize = POINT{420, 0};  // no height limit
    // The width would be 500 and is cut to 420, so right is 100 + 420 = 520. The height limit of 0
    // is not applied, so bottom is simply 260 + 100 = 360.
    const RECT r = CSkinBaseDialog::DragRect(start, POINT{100, 100}, SKIN_BOTTOM | SKIN_RIGHT, limits);
    EXPECT_EQ(r.right, 520);
    EXPECT_EQ(r.bottom, 360);
}

TEST_F(SkinDialogTest, ImageHitsStayFifteenPixelsInside) {
    TestDialog dialog([](TestDialog& d) {
        d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 0, 0);
        ASSERT_TRUE(d.AddPngImage(kBackdrop, RECT{0, 0, -1, -1}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0));
        // An image that cannot be loaded is reported by the return value and leaves no entry
        // behind, which is why the count below is 1.
        EXPECT_FALSE(d.AddPngImage(999, RECT{0, 0, -1, -1}, 0, 0, 0, 0));
    });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    ASSERT_EQ(dialog.ImageCount(), 1);
    // The open edges have been replaced by the picture's real size, here a width of 300.
    EXPECT_EQ(dialog.Image(0)->rect.right, 300);
    // With 15 pixels taken off each side of 300 x 200, hits run from 15 up to but not including
    // 285 across and 185 down; outside of that ImageAt returns -1.
    EXPECT_EQ(dialog.ImageAt(POINT{14, 100}), -1);
    EXPECT_EQ(dialog.ImageAt(POINT{15, 100}), 0);
    EXPECT_EQ(dialog.ImageAt(POINT{284, 184}), 0);
    EXPECT_EQ(dialog.ImageAt(POINT{285, 100}), -1);
    EXPECT_EQ(dialog.ImageAt(POINT{100, 185}), -1);
}

TEST_F(SkinDialogTest, BackgroundStaysDirectlyBehindItsDialog) {
    TestDialog dialog([](TestDialog& d) {
        d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, kKey);
        d.AddPngImage(kBackdrop, RECT{0, 0, -1, -1}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0);
    });
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    Pump();
    HWND background = dialog.Background()->GetSafeHwnd();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), background);
    // A tool window gets no taskbar button, so the pair appears there as one dialog.
    EXPECT_NE(GetWindowLongPtrW(background, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

    // Another window comes between them and goes on top; the background follows its dialog.
    Child other;
    ASSERT_TRUE(other.CreateEx(0, nullptr, L"other", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0));
    // The second argument is the window to be placed behind, so this puts the other window
    // directly below the dialog and thus above the background.
    SetWindowPos(other, dialog, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Pump();
    EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), background);

    // Activating the background from elsewhere hands activation to the dialog; losing it
    // takes nothing back.
    SetActiveWindow(other);
    // The background had to be activated from a window other than the dialog, hence the step
    // through the other window before it.
    SetActiveWindow(background);
    Pump();
    EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(dialog));
    SetActiveWindow(other);
    Pump();
    EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(other));

    // Hidden and shown with the dialog, moved with it.
    ShowWindow(dialog, SW_HIDE);
    // There is no Pump between these calls and their checks: the background has to follow within
    // ShowWindow and SetWindowPos themselves, not through a posted message.
    EXPECT_FALSE(IsWindowVisible(background));
    ShowWindow(dialog, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(background));
    SetWindowPos(dialog, nullptr, 123, 77, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(WindowRect(background).left, 123);
    EXPECT_EQ(WindowRect(background).top, 77);
}

TEST_F(SkinDialogTest, LaterDialogAtTheSameAddressGetsItsBackground) {
    // The background's window class is named after its object's address: a class left
    // behind would refuse the next background made at that address.
    alignas(TestDialog) unsigned char storage[sizeof(TestDialog)];
    // Two rounds are needed: the first registers and should release the class name, the second
    // shows whether that name is free again.
    for (int round = 0; round < 2; ++round) {
        // Placement new puts both dialogs at exactly the same address, which two ordinary locals
        // or heap objects would not guarantee.
        auto* dialog = new (storage) TestDialog(
            [](TestDialog& d) { d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 0, 0); });
        // The results are stored and checked after the destructor has run. An ASSERT before it
        // would leave the function without destroying the object, because raw storage does not do
        // that by itself.
        const bool created = dialog->CreateIndirect(&kPlainTemplate) != FALSE;
        const bool withBackground = dialog->Background() != nullptr;
        dialog->~TestDialog();
        ASSERT_TRUE(created);
        ASSERT_TRUE(withBackground) << "round " << round;
    }
}

TEST_F(SkinDialogTest, MovingNearAnotherSkinnedDialogSnapsToIt) {
    auto setup = [](TestDialog& d) { d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 0, 0); };
    TestDialog moving(setup), standing(setup);
    ASSERT_TRUE(moving.CreateIndirect(&kPlainTemplate));
    ASSERT_TRUE(standing.CreateIndirect(&kPlainTemplate));
    // At left 400 the other dialog's artwork starts at 400 + 15 = 415, which is the line to snap
    // to.
    SetWindowPos(standing, nullptr, 400, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The right edge comes within 4 pixels of the other's artwork (its rect less 15).
    RECT proposed{112, 100, 412, 300};
    // WM_MOVING passes the proposed rectangle by pointer and the handler corrects it in place.
    SendMessageW(moving, WM_MOVING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
    // The right edge at 412 is 3 pixels short of 415, so the whole rectangle shifts by 3; the left
    // edge goes from 112 to 115 and the width stays 300.
    EXPECT_EQ(proposed.right, 415);
    EXPECT_EQ(WindowRect(moving).left, 115);
    EXPECT_EQ(WindowRect(*moving.Background()).left, 115);
    // Hidden, the other one is no target.
    ShowWindow(standing, SW_HIDE);
    // Set again because the first message changed it. Without a visible neighbour it must come
    // back as it was sent.
    proposed = RECT{112, 100, 412, 300};
    SendMessageW(moving, WM_MOVING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.right, 412);
}

TEST_F(SkinDialogTest, ClosingOneDialogKeepsTheOtherLinksInOrder) {
    auto setup = [](TestDialog& d) { d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 0, 0); };
    TestDialog main(setup, 0), second(setup, 1), third(setup, 1);
    // The creation order decides the list: third is appended, second is appended after it, and
    // main, created last with atEnd 0, goes to the front.
    ASSERT_TRUE(third.CreateIndirect(&kPlainTemplate));
    ASSERT_TRUE(second.CreateIndirect(&kPlainTemplate));
    ASSERT_TRUE(main.CreateIndirect(&kPlainTemplate));
    // Reads the list that all skinned dialogs share and keeps the dialog of each link, so that the
    // order can be compared as a whole.
    auto fronts = [] {
        std::vector<CWnd*> result;
        for (auto* link : CSkinBaseDialog::ZOrderLinks()) result.push_back(link->front);
        return result;
    };
    EXPECT_EQ(fronts(), (std::vector<CWnd*>{&main, &third, &second}));
    // Destroying the window must take its link out of the shared list; the remaining links keep
    // their order and their dialogs keep their backgrounds.
    second.DestroyWindow();
    EXPECT_EQ(fronts(), (std::vector<CWnd*>{&main, &third}));
    EXPECT_EQ(GetWindow(third, GW_HWNDNEXT), third.Background()->GetSafeHwnd());
    EXPECT_EQ(GetWindow(main, GW_HWNDNEXT), main.Background()->GetSafeHwnd());
}

TEST(SkinButton, FrameTable) {
    // The first four flags are the button's state; frame and over are the two expected results,
    // with -1 in over for no second frame.
    struct Case {
        UINT action;
        bool disabled, hover, latched, inside;
        int frame, over;
    };
    // For a full redraw disabled beats latched, and latched beats hover. A select action looks at
    // whether the cursor is inside and not at hover. A focus action gives frame 3 and, on a
    // latched button, adds 1 as the second frame. With no action the result is frame 0 even for a
    // disabled button.
    const Case cases[] = {
        {ODA_DRAWENTIRE, false, false, false, false, 0, -1}, {ODA_DRAWENTIRE, false, true, false, true, 2, -1},
        {ODA_DRAWENTIRE, false, true, true, true, 1, -1},    {ODA_DRAWENTIRE, false, false, true, false, 1, -1},
        {ODA_DRAWENTIRE, true, true, true, true, 4, -1},     {ODA_SELECT, false, false, false, true, 1, -1},
        {ODA_SELECT, false, false, false, false, 0, -1},     {ODA_SELECT, false, false, true, false, 1, -1},
        {ODA_FOCUS, false, false, false, false, 3, -1},      {ODA_FOCUS, false, false, true, false, 3, 1},
        {0, true, true, true, true, 0, -1},
    };
    for (const auto& c : cases) {
        const auto [frame, over] = CSkinBaseButton::ChooseFrames(c.action, c.disabled, c.hover, c.latched, c.inside);
        EXPECT_EQ(frame, c.frame) << c.action << c.disabled << c.hover << c.latched << c.inside;
        EXPECT_EQ(over, c.over) << c.action << c.disabled << c.hover << c.latched << c.inside;
    }
}

TEST(SkinButton, StripsOf250And252GiveFiftyPixelFrames) {
    // Frame width is the strip's width divided by five in whole numbers: 250 / 5 = 50, and 252 / 5
    // = 50 with a rest of 2 that is dropped.
    for (WORD id : {kStrip250, kStrip252}) {
        CSkinBaseButton button;
        ASSERT_TRUE(button.Strip().LoadFromResource(id));
        const SIZE frame = button.GetFrameSize();
        EXPECT_EQ(frame.cx, 50) << id;
        EXPECT_EQ(frame.cy, 30) << id;
    }
}

// A dialog with two skinned buttons and ordinary controls.
class ButtonDialog : public TestDialog {
public:
    // The base class is constructed before play and stop, so the callback takes their addresses
    // through this at a later time: it runs when the window is initialised, and by then both
    // buttons exist.
    ButtonDialog()
        : TestDialog([this](TestDialog& d) {
              d.AddBitmapPart(kBody, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, kKey);
              d.AddPngImage(kBackdrop, RECT{0, 0, -1, -1}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0);
              // No size is given because it comes from the strip: a 50 x 30 frame puts this button
              // at 40..90 across and 140..170 down.
              d.AddSkinButton(&play, kStrip250, 40, 140, 1001, SKIN_LEFT, SKIN_BOTTOM, "Play");
              d.AddSkinButton(&stop, kStrip252, 120, 140, 1002, SKIN_LEFT, SKIN_BOTTOM, "Stop");
          }) {}
    CSkinBaseButton play;
    CSkinBaseButton stop;
};

// Adds nothing; it groups the button tests under their own name while using the same headless
// display.
class SkinButtonTest : public SkinDialogTest {};

TEST_F(SkinButtonTest, HoverLatchAndDisabledFramesOnScreen) {
    ButtonDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    Pump();
    // Adding a button to the dialog sets both styles: owner-draw so that the strip is painted in
    // place of the system's button, and transparent so that what lies beneath is painted first.
    EXPECT_NE(GetWindowLongPtrW(dialog.play, GWL_STYLE) & BS_OWNERDRAW, 0);
    EXPECT_NE(GetWindowLongPtrW(dialog.play, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
    wchar_t text[16] = {};
    GetWindowTextW(dialog.play, text, 16);
    // The window text is this fixed one, not the string passed to AddSkinButton.
    EXPECT_STREQ(text, L"Hint!");
    EXPECT_EQ(dialog.ToolTip().GetToolCount(), 2);
    RECT frame = WindowRect(dialog.play);
    EXPECT_EQ(frame.right - frame.left, 50);
    EXPECT_EQ(frame.bottom - frame.top, 30);
    // Reads the pixel at the centre of the 50 x 30 button from the dialog's own picture. Without a
    // picture it returns 0, which equals none of the strip colours.
    auto colour = [&](CSkinBaseButton& button) {
        auto pixels = platform::WindowPixels(dialog);
        RECT r = WindowRect(button);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
        return pixels ? pixels->Get(r.left + 25, r.top + 15) | 0xFF000000u : 0u;
    };
    EXPECT_EQ(colour(dialog.play), kStripColours[0]);

    const RECT play = WindowRect(dialog.play);
    // Entering with the left button down shows no hover frame.
    platform::DeliverMouse(POINT{play.left + 10, play.top + 10}, WM_MOUSEMOVE, MK_LBUTTON);
    Pump();
    EXPECT_FALSE(dialog.play.IsHover());
    // The pointer leaves first, so that the next move counts as a new entry, this time without a
    // button held.
    platform::DeliverMouse(POINT{play.left - 20, play.top - 20}, WM_MOUSEMOVE, 0);
    platform::DeliverMouse(POINT{play.left + 10, play.top + 10}, WM_MOUSEMOVE, 0);
    Pump();
    EXPECT_TRUE(dialog.play.IsHover());
    EXPECT_EQ(colour(dialog.play), kStripColours[2]);

    // Latched under the cursor: the pressed frame, not the hover one.
    dialog.play.SetPressed(true);
    dialog.play.Invalidate();
    Pump();
    EXPECT_EQ(colour(dialog.play), kStripColours[1]);

    // Disabled wins over latched; the 252-wide strip never shows its spare columns.
    dialog.stop.SetPressed(true);
    dialog.stop.EnableWindow(FALSE);
    dialog.stop.Invalidate();
    Pump();
    EXPECT_EQ(colour(dialog.stop), kStripColours[4]);
    auto pixels = platform::WindowPixels(dialog);
    RECT stop = WindowRect(dialog.stop);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&stop), 2);
    // The last column of the button shows strip column 4 * 50 + 49 = 249. The spare columns 250
    // and 251 would appear here if the button or its frames were wider than 50.
    EXPECT_EQ(pixels->Get(stop.right - 1, stop.top + 5) | 0xFF000000u, kStripColours[4]);

    // Leaving clears the hover flag.
    platform::DeliverMouse(POINT{play.left - 20, play.top - 20}, WM_MOUSEMOVE, 0);
    Pump();
    EXPECT_FALSE(dialog.play.IsHover());
}

TEST_F(SkinButtonTest, ClickGivesTheFocusBack) {
    ButtonDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kPlainTemplate));
    Child field;
    ASSERT_TRUE(field.Make(&dialog, RECT{200, 40, 260, 60}));
    Pump();
    // The button takes the focus when it is clicked, so another window must hold it beforehand for
    // there to be something to give back.
    SetFocus(field);
    int clicks = 0;
    const RECT play = WindowRect(dialog.play);
    const POINT at{play.left + 10, play.top + 10};
    platform::DeliverMouse(at, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(at, WM_LBUTTONUP, 0);
    MSG msg;
    // This is the loop of Pump written out, because the test has to see each message: it counts
    // the releases that reach the play button's window.
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_LBUTTONUP && msg.hwnd == dialog.play.GetSafeHwnd()) ++clicks;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(GetFocus(), field.GetSafeHwnd());
}

// Positions and sizes are in dialog units, which the dialog converts to pixels by its font. The
// combo box's height of 60 includes its drop-down list.
const DLGITEMTEMPLATE kControls[] = {
        {WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 20, 20, 60, 10, 2001, WC_BUTTONW, L"Loop"},
        {WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 20, 36, 60, 14, 2002, WC_BUTTONW, L"Hat"},
        {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 90, 20, 50, 10, 2003, WC_STATICW, L"Tools"},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 90, 36, 60, 12, 2004, WC_EDITW, L"Hat"},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 90, 54, 60, 60, 2005, WC_COMBOBOXW, L""},
};
// The last number must match the length of kControls. As with the plain template, the size is
// replaced by that of the first part.
const DLGTEMPLATE kWithControls = {WS_POPUP | WS_VISIBLE, 0, 20, 20, 60, 40, L"Skin", 8, L"Sans", kControls, 5};

// The whole dialog as the screen shows it: artwork behind, the key colour cut out, the
// buttons and controls on top.
TEST_F(SkinDialogTest, WholeDialogRendersHeadless) {
    ButtonDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kWithControls));
    // A fixed position lets the checks below turn dialog points into screen points by adding 100
    // and 50.
    SetWindowPos(dialog, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendDlgItemMessageW(dialog, 2005, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Music"));
    SendDlgItemMessageW(dialog, 2005, CB_SETCURSEL, 0, 0);
    Pump();
    auto screen = platform::Display().Screenshot();
    ASSERT_TRUE(screen);
    testing_support::TempDir dir;
    // Just the writing of the picture is checked; the pixel checks that follow read the screenshot
    // in memory.
    EXPECT_TRUE(platform::SavePicturePng(*screen, (dir.Path() / "skin-dialog.png").string()));

    auto at = [&](int x, int y) { return screen->Get(100 + x, 50 + y) | 0xFF000000u; };
    // Inside the body, away from the controls: the dialog is key colour there, so the
    // panel of the artwork behind it shows.
    EXPECT_EQ(at(270, 165), kPanel);
    // The notch of the body is outside the dialog's region: the artwork shows there too.
    EXPECT_EQ(at(150, 15), kPanel);
    // The rim: half-transparent white over the black desktop gives a middle grey.
    ASSERT_EQ(screen->Get(5, 5) & 0xFFFFFFu, 0u) << "the desktop is black";
    // White at half strength over black is about 0x80 in each channel; the range of 0x70 to 0x90
    // allows for the picture's exact alpha and for rounding.
    const std::uint32_t rim = at(5, 5);
    for (int shift : {0, 8, 16}) {
        EXPECT_GE((rim >> shift) & 0xFF, 0x70u) << std::hex << rim;
        EXPECT_LE((rim >> shift) & 0xFF, 0x90u) << std::hex << rim;
    }
    // Outside the artwork, the desktop.
    EXPECT_EQ(at(310, 100) & 0xFFFFFFu, 0u);
    // The skinned buttons show their normal frames.
    EXPECT_EQ(at(40 + 25, 140 + 15), kStripColours[0]);
    EXPECT_EQ(at(120 + 25, 140 + 15), kStripColours[0]);
    // The ordinary controls draw their own (not panel) pixels.
    for (int id : {2001, 2002, 2003, 2004, 2005}) {
        // The controls are found by their ids from kControls, and one pixel near the left edge at
        // half height is compared with the panel colour that would show if nothing had been drawn.
        HWND control = GetDlgItem(dialog, id);
        ASSERT_NE(control, nullptr) << id;
        const RECT e = WindowRect(control);
        EXPECT_NE(screen->Get(e.left + 3, (e.top + e.bottom) / 2) | 0xFF000000u, kPanel) << id;
    }
}

TEST(SkinDialogX11, WholeDialogShowsUnderXvfb) {
    using testing_support::Xvfb;
    // A missing server is not a failure of the dialog, so the test is skipped with a reason.
    if (!testing_support::HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 display is not tested";
    Xvfb server("640x480x24");
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    // Puts a headless display back on every way out, including a failed ASSERT. Declared after the
    // server, it is destroyed first, so the X11 display is replaced while its server still runs.
    struct Release {
        ~Release() { platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480)); }
    } release;
    auto display = platform::MakeX11Display(server.Name().c_str());
    ASSERT_TRUE(display);
    platform::SelectDisplay(std::move(display));
    {
        ButtonDialog dialog;
        ASSERT_TRUE(dialog.CreateIndirect(&kWithControls));
        SetWindowPos(dialog, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        std::shared_ptr<platform::Surface> screen;
        // Reads whatever screenshot was taken last, so screen must not be null when this is
        // called.
        auto at = [&](int x, int y) { return screen->Get(100 + x, 50 + y) | 0xFF000000u; };
        // The X server shows the windows once it has drawn them: wait for the artwork.
        const bool shown = testing_support::PumpUntil([&] {
            // Each try takes a new screenshot and the last one stays in screen for the checks
            // below. The null test comes first, so at is not called without a picture.
            screen = platform::Display().Screenshot();
            return screen && at(270, 165) == kPanel && at(40 + 25, 140 + 15) == kStripColours[0];
        });
        ASSERT_TRUE(screen);
        EXPECT_TRUE(shown) << std::hex << at(270, 165) << " " << at(40 + 25, 140 + 15);
        // The notch of the body is cut out of the dialog: the artwork behind shows there.
        EXPECT_EQ(at(150, 15), kPanel);
    }
}

// A click or a drag on the body lands on the artwork window behind the dialog (the
// dialog is key colour there); activation and the keyboard stay with the dialog and the
// control that had the focus.
TEST_F(SkinDialogTest, ClickOrDragOnTheBodyLeavesTypingInTheFocusedControl) {
    // 0 is a plain click and 25 a drag by that much on both axes; both must end with the same
    // activation and focus.
    for (const int distance : {0, 25}) {
        ButtonDialog dialog;
        ASSERT_TRUE(dialog.CreateIndirect(&kWithControls));
        SetWindowPos(dialog, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        Pump();
        HWND edit = GetDlgItem(dialog, 2004);
        ASSERT_NE(edit, nullptr);
        SetFocus(edit);
        // The template gives the edit box a text, so it is emptied for the exact comparison at the
        // end.
        SetWindowTextW(edit, L"");
        Pump();
        // The dialog's point 270,165 is on the body and away from the controls, the same point
        // where the rendering test finds the panel.
        const POINT press{100 + 270, 50 + 165};
        ASSERT_EQ(WindowFromPoint(press), dialog.Background()->GetSafeHwnd());
        platform::DeliverMouse(press, WM_LBUTTONDOWN, MK_LBUTTON);
        const POINT to{press.x + distance, press.y + distance};
        platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
        platform::DeliverMouse(to, WM_LBUTTONUP, 0);
        Pump();
        EXPECT_EQ(WindowRect(dialog).left, 100 + distance);
        EXPECT_EQ(GetActiveWindow(), dialog.GetSafeHwnd()) << "moved " << distance;
        EXPECT_EQ(GetFocus(), edit) << "moved " << distance;
        // The character goes to whichever window has the focus, so the text below proves that
        // typing still works and not just that GetFocus names the edit box.
        platform::DeliverKey(WM_CHAR, 'k', 1);
        Pump();
        wchar_t text[8] = {};
        GetWindowTextW(edit, text, 8);
        EXPECT_STREQ(text, L"k") << "moved " << distance;
        dialog.DestroyWindow();
    }
}

// The mouse resting on a skinned button of a modal dialog shows the button's tip after
// the hover delay: the dialog relays the mouse messages to its tooltip control.
TEST_F(SkinDialogTest, ButtonTipShowsAfterTheHoverDelay) {
    ButtonDialog dialog;
    // This just stores the template. The window is created inside DoModal, so nothing of the
    // dialog can be touched before that.
    ASSERT_TRUE(dialog.InitModalIndirect(&kWithControls));
    bool shown = false;
    int ticks = 0;
    // DoModal does not return until the dialog ends, so the test acts from a timer of a second
    // window, whose messages the modal loop dispatches.
    testing_support::TestWindow driver([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != WM_TIMER) return DefWindowProcW(hwnd, message, wParam, lParam);
        ++ticks;
        // By the first tick the modal loop is running and the buttons exist. The pointer goes from
        // outside the button to inside and then one pixel further; from then on it rests and the
        // ticks just wait for the tip.
        if (ticks == 1) {
            const RECT play = WindowRect(dialog.play);
            platform::DeliverMouse(POINT{play.left - 20, play.top - 20}, WM_MOUSEMOVE, 0);
            platform::DeliverMouse(POINT{play.left + 10, play.top + 10}, WM_MOUSEMOVE, 0);
            platform::DeliverMouse(POINT{play.left + 11, play.top + 10}, WM_MOUSEMOVE, 0);
        } else if (dialog.ToolTip().GetSafeHwnd() != nullptr && IsWindowVisible(dialog.ToolTip())) {
            shown = true;
            dialog.EndDialog(IDOK);
        } else if (ticks > 3000) {  // a guard against hanging, far beyond any hover delay
            dialog.EndDialog(IDCANCEL);
        }
        return 0;
    });
    // Checked before DoModal, since without the timer nothing would end the dialog. At 10 ms a
    // tick, the guard of 3000 ticks allows at least 30 seconds.
    ASSERT_NE(SetTimer(driver, 1, 10, nullptr), 0u);
    dialog.DoModal();
    KillTimer(driver, 1);
    EXPECT_TRUE(shown) << "the tip never showed";
}

// Under a real window manager (openbox) with the pointer and keys of another X client
// (xdotool): a drag on the body moves the dialog by the pointer's distance, keeps the
// artwork directly behind the dialog and leaves typing in the edit box.
TEST(SkinDialogX11, DragOnTheBodyUnderAWindowManagerLeavesTypingInTheEditBox) {
    using testing_support::HaveProgram;
    for (const char* program : {"Xvfb", "openbox", "xdotool"})
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    testing_support::WindowManagerSession session;
    ASSERT_TRUE(session.Ready()) << "Xvfb with openbox did not start";
    ButtonDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kWithControls));
    // The title is what ManagedWindow looks for, together with the process id; the artwork window
    // is later found by its empty title.
    SetWindowTextW(dialog, L"Skinned");
    SetWindowPos(dialog, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    HWND edit = GetDlgItem(dialog, 2004);
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit, L"");
    SetFocus(edit);
    const ::Window managed = session.ManagedWindow(getpid(), "Skinned");
    ASSERT_NE(managed, 0u);
    // Activation by the window manager arrives some time after the window is shown. Going on
    // earlier would mix it up with the activation that the drag causes.
    ASSERT_TRUE(testing_support::WindowManagerSession::WaitFor([&] { return session.ActiveWindow() == managed; }));

    // Runs one tool to its end. A bad exit status is recorded under the subcommand's name in
    // argv[1], and the test goes on.
    const auto run = [](std::vector<std::string> argv) {
        const testing_support::ToolRun result = testing_support::RunTool(argv);
        EXPECT_EQ(result.status, 0) << argv[1] << ": " << result.err;
    };
    // 370,215 is the dialog's point 270,165 on the body, with the dialog at 100,50.
    run({"xdotool", "mousemove", "370", "215"});
    // The tool has finished when its request is sent, not when this process has seen the motion,
    // so the press waits until the pointer is known to be there.
    ASSERT_TRUE(testing_support::WindowManagerSession::WaitFor([] {
        POINT at{};
        GetCursorPos(&at);
        return at.x == 370 && at.y == 215;
    }));
    run({"xdotool", "mousedown", "1"});
    // The pointer moves by 10 and 20, so the dialog has to end at 110,70.
    run({"xdotool", "mousemove", "380", "235"});
    run({"xdotool", "mouseup", "1"});
    EXPECT_TRUE(testing_support::WindowManagerSession::WaitFor([&] {
        const RECT r = WindowRect(dialog);
        return r.left == 110 && r.top == 70;
    })) << "the dialog is at " << WindowRect(dialog).left << "," << WindowRect(dialog).top;
    EXPECT_EQ(GetActiveWindow(), dialog.GetSafeHwnd());
    EXPECT_EQ(GetFocus(), edit);

    // The artwork stays directly behind the dialog, whatever the window manager raised.
    const ::Window artwork = session.ManagedWindow(getpid(), "");
    // The stacking list runs from bottom to top: the last entry must be the dialog and the one
    // before it the artwork. It is polled because the window manager restacks in its own time.
    EXPECT_TRUE(testing_support::WindowManagerSession::WaitFor([&] {
        const auto stacking = session.Stacking();
        return stacking.size() >= 2 && stacking[stacking.size() - 1] == managed &&
               stacking[stacking.size() - 2] == artwork;
    }));

    run({"xdotool", "type", "--delay", "0", "k"});
    // Declared outside the lambda so that the failure message can show what the edit box held at
    // the last try.
    wchar_t text[8] = {};
    EXPECT_TRUE(testing_support::WindowManagerSession::WaitFor([&] {
        GetWindowTextW(edit, text, 8);
        return std::wstring(text) == L"k";
    })) << "the edit box holds \"" << platform::WideToUtf8(text) << "\"";
    dialog.DestroyWindow();
}

}  // namespace
