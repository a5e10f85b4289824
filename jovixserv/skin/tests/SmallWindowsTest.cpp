// The flicker-free list control and the image area, painted on the headless display.
#include <gtest/gtest.h>

#include <memory>

#include "jovixserv/skin/ImageArea.h"
#include "jovixserv/skin/NoFlickerListCtrl.h"
#include "platform/user/DisplayDriver.h"

namespace {

// Paints small controls on the headless display and counts the pixels that differ from an expected
// colour. The three colours are distinct, so a pixel shows who painted it: the base list control,
// the flicker-free list or the parent. Each test creates its control in the fixture's parent,
// pumps the queue until the painting is done and then reads the window's picture.
constexpr COLORREF kListOwn = RGB(255, 255, 255);
constexpr COLORREF kBackground = RGB(10, 20, 30);
constexpr COLORREF kParent = RGB(200, 0, 0);

// Turns a COLORREF, which has red in the low byte, into the picture's opaque format with red above
// green and blue: RGB(10, 20, 30) becomes 0xFF0A141E.
std::uint32_t Pixel(COLORREF c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

void Pump() {
    MSG msg;
    // The limit matters because WM_PAINT keeps coming for a window that never validates itself,
    // and the loop would then not end.
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Counts the pixels of the window's picture that are not `color`.
int Others(HWND hwnd, COLORREF color, RECT area) {
    auto pixels = platform::WindowPixels(hwnd);
    // With no picture the result is -1, which fails the checks for 0 as well as those for more
    // than 0.
    if (!pixels) return -1;
    int count = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            if (pixels->Get(x, y) != Pixel(color)) ++count;
    return count;
}

// A parent painted in one colour, with the list as its child.
class Parent : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ERASEBKGND) {
            RECT client;
            GetClientRect(&client);
            HBRUSH brush = CreateSolidBrush(kParent);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            DeleteObject(brush);
            // A nonzero result tells the system that the background is erased, so nothing else is
            // painted over the colour.
            return 1;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SmallWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 150}, nullptr, 0));
    }
    Parent parent;
};

TEST_F(SmallWindowsTest, EmptyListPaintsOnlyItsBackground) {
    CNoFlickerListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON, RECT{10, 10, 110, 90}, &parent, 1));
    // The qualified call gives the base control white, and the next line gives the derived list
    // its own colour. A single white pixel would show that the base class had erased the
    // background.
    list.CListCtrl::SetBkColor(kListOwn);
    list.SetBkColor(kBackground);
    list.Invalidate();
    Pump();
    EXPECT_EQ(Others(list, kBackground, RECT{0, 0, 100, 80}), 0);

    // The plain list control erases with its own colour instead.
    CListCtrl plain;
    ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE | LVS_ICON, RECT{120, 10, 180, 90}, &parent, 2));
    plain.SetBkColor(kListOwn);
    plain.Invalidate();
    Pump();
    EXPECT_EQ(Others(plain, kListOwn, RECT{0, 0, 60, 80}), 0);
}

TEST_F(SmallWindowsTest, ItemsArePaintedThroughTheMemoryBitmap) {
    CNoFlickerListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON, RECT{10, 10, 110, 90}, &parent, 1));
    list.SetBkColor(kBackground);
    list.InsertItem(0, L"Hat");
    Pump();
    // The item's text rows differ; everything else is the background.
    EXPECT_GT(Others(list, kBackground, RECT{0, 0, 100, kListRowHeight}), 0);
    EXPECT_EQ(Others(list, kBackground, RECT{0, kListRowHeight, 100, 80}), 0);
}

TEST_F(SmallWindowsTest, ReportViewKeepsItsHeader) {
    CNoFlickerListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{10, 10, 110, 90}, &parent, 1));
    ASSERT_NE(list.GetHeaderCtrl(), nullptr);
    list.SetBkColor(kBackground);
    list.Invalidate();
    Pump();
    // No column is inserted, so the header strip has one plain colour and can be compared as a
    // whole.
    EXPECT_EQ(Others(list, GetSysColor(COLOR_BTNFACE), RECT{0, 0, 100, kListHeaderHeight}), 0);
    EXPECT_EQ(Others(list, kBackground, RECT{0, kListHeaderHeight, 100, 80}), 0);
}

TEST_F(SmallWindowsTest, ImageAreaPaintsNothing) {
    CImageArea area;
    ASSERT_TRUE(area.Create(L"", WS_CHILD | WS_VISIBLE, RECT{20, 20, 60, 60}, &parent));
    Pump();
    // The parent's colour shows through, and nothing is left to paint.
    EXPECT_EQ(Others(area, kParent, RECT{0, 0, 40, 40}), 0);
    RECT update;
    // An area that painted nothing but forgot to validate itself would still have an update region
    // here.
    EXPECT_FALSE(GetUpdateRect(area, &update, FALSE));
}

}  // namespace
