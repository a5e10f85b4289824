// The scrolling window: bars from the scroll sizes, steps, clamping and bar presses.
#include <gtest/gtest.h>

#include "platform/afx/ScrollView.h"
#include "platform/user/DisplayDriver.h"

namespace {

void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class View : public CScrollView {
public:
    using CScrollView::OnScrollBy;
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        ASSERT_TRUE(view.CreateEx(0, nullptr, L"view", WS_POPUP | WS_VISIBLE, RECT{10, 10, 210, 110}, nullptr, 0));
        Pump();
    }
    void TearDown() override { view.DestroyWindow(); }

    RECT Client() {
        RECT r{};
        view.GetClientRect(&r);
        return r;
    }

    View view;
};

TEST_F(ScrollViewTest, SizesBringTheBarsAndStepsMoveThePosition) {
    const LONG bar = GetSystemMetrics(SM_CXVSCROLL);
    view.SetScrollSizes(SIZE{1000, 300});
    EXPECT_EQ(Client().right, 200 - bar);
    EXPECT_EQ(Client().bottom, 100 - bar);
    EXPECT_EQ(view.GetScrollPosition().x, 0);

    view.SendMessage(WM_HSCROLL, SB_LINEDOWN);  // a line is a tenth of a page, a page a tenth of the whole
    EXPECT_EQ(view.GetScrollPosition().x, 10);
    view.SendMessage(WM_HSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(view.GetScrollPosition().x, 110);
    view.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(view.GetScrollPosition().y, 30);

    // Positions are cut to the area less the client size.
    view.ScrollToPosition(POINT{5000, 5000});
    EXPECT_EQ(view.GetScrollPosition().x, 1000 - (200 - bar));
    EXPECT_EQ(view.GetScrollPosition().y, 300 - (100 - bar));
    EXPECT_FALSE(view.OnScrollBy(SIZE{10, 10}, TRUE));
    EXPECT_TRUE(view.OnScrollBy(SIZE{-10, 0}, FALSE));
    EXPECT_EQ(view.GetScrollPosition().x, 1000 - (200 - bar));  // only asked

    // A press on the left arrow of the horizontal bar steps back one line.
    const POINT arrow{10 + bar / 2, 10 + 100 - bar / 2};
    platform::DeliverMouse(arrow, WM_MOUSEMOVE, 0);
    platform::DeliverMouse(arrow, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(arrow, WM_LBUTTONUP, 0);
    Pump();
    EXPECT_EQ(view.GetScrollPosition().x, 1000 - (200 - bar) - 10);

    // A smaller area than the window: no bars, position back at 0.
    view.SetScrollSizes(SIZE{100, 50});
    EXPECT_EQ(Client().right, 200);
    EXPECT_EQ(Client().bottom, 100);
    EXPECT_EQ(view.GetScrollPosition().x, 0);
}

TEST_F(ScrollViewTest, OneBarCanBringTheOther) {
    // Only wider than the window at first; the horizontal bar then takes height the rows need.
    view.SetScrollSizes(SIZE{1000, 95});
    const LONG style = GetWindowLongPtrW(view, GWL_STYLE);
    EXPECT_NE(style & WS_HSCROLL, 0);
    EXPECT_NE(style & WS_VSCROLL, 0);
}

}  // namespace
