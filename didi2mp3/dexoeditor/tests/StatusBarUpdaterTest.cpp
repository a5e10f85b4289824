// The status-bar writer: each report in its pane with six decimals, the clears, and no
// status bar at all.
#include <gtest/gtest.h>

#include "didi2mp3/dexoeditor/StatusBarUpdater.h"
#include "platform/user/DisplayDriver.h"

namespace {

// Fixture with a status bar of six panes in a popup window. The bar is declared after its parent,
// so it is destroyed first.
class StatusBarUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(900, 300));
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"frame", WS_POPUP | WS_VISIBLE, RECT{0, 0, 850, 100}, nullptr, 0));
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &parent, 0xE801));
        const int edges[] = {150, 230, 310, 390, 470, 520};
        bar.SetParts(6, edges);
        // Filling the panes with a marker lets a test tell a pane that was left alone, still "x",
        // from one that was cleared, which reads as empty.
        for (int pane = 0; pane < 6; ++pane) bar.SetText(L"x", pane, 0);
    }
    CWnd parent;
    CStatusBarCtrl bar;
};

TEST_F(StatusBarUpdaterTest, EachReportGoesToItsPane) {
    CStatusBarUpdater updater(&bar, nullptr);
    IStatusUpdater& status = updater;
    status.SetSelectionStart(1.5);
    status.SetSelectionEnd(12.25);
    status.SetSelectionLength(10.75);
    // The seventh decimal is there to be rounded away: 3.0000004 must read 3.000000.
    status.SetPlaybackPosition(3.0000004);
    EXPECT_EQ(bar.GetText(0), L"x");
    EXPECT_EQ(bar.GetText(1), L"1.500000");
    EXPECT_EQ(bar.GetText(2), L"12.250000");
    EXPECT_EQ(bar.GetText(3), L"10.750000");
    EXPECT_EQ(bar.GetText(4), L"3.000000");
    EXPECT_EQ(bar.GetText(5), L"x");

    // Each clear must leave the other's panes alone: pane 1 keeps its 1.500000 here, and only the
    // selection clear empties panes 1 to 3.
    status.ClearPlaybackPosition();
    EXPECT_EQ(bar.GetText(4), L"");
    EXPECT_EQ(bar.GetText(1), L"1.500000");
    status.ClearSelection();
    EXPECT_EQ(bar.GetText(1), L"");
    EXPECT_EQ(bar.GetText(2), L"");
    EXPECT_EQ(bar.GetText(3), L"");
}

TEST_F(StatusBarUpdaterTest, AHugeValueFitsTheTextBound) {
    CStatusBarUpdater updater(&bar, nullptr);
    // Written out with six decimals, 1e300 takes 301 digits, a point and 6 more, 308 characters,
    // so the text has to be cut to stay within 255.
    updater.SetSelectionStart(1e300);
    const std::wstring text = bar.GetText(1);
    EXPECT_LE(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 2), L"10");
}

TEST(StatusBarUpdaterAlone, WithoutAStatusBarNothingHappens) {
    CStatusBarUpdater none(nullptr, nullptr);
    none.SetSelectionStart(1);
    none.ClearSelection();
    none.SetPlaybackPosition(2);
    none.ClearPlaybackPosition();
    CStatusBarCtrl notCreated;
    CStatusBarUpdater empty(&notCreated, nullptr);
    empty.SetSelectionEnd(3);
    SUCCEED();
}

}  // namespace
