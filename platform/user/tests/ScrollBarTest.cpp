// Standard scroll bars: geometry, pictures, and the messages of presses, drags and holds
// injected on the headless display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

constexpr COLORREF kClient = RGB(255, 255, 255);
constexpr LONG kWidth = 200;
constexpr LONG kHeight = 117;  // a vertical bar of 17 + 83 + 17
constexpr LONG kBar = 17;
// The track rows are half open and in window coordinates: 17 up to but not including 100, which
// leaves the last 17 rows of the 117 to the lower arrow.
constexpr LONG kTrackTop = 17;
constexpr LONG kTrackBottom = 100;

// One recorded WM_VSCROLL, taken apart into the low and high words of its wParam. The position
// carries meaning for the thumb codes; line, page and end codes are checked by code alone.
struct Scroll {
    WORD code;
    int pos;
};

// A popup with a vertical bar (range 0..99, page 10) that moves its position as an
// application would and records every WM_VSCROLL.
class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The display has to be selected before the window is created, so that the window and the
        // mouse input injected later belong to the same 400 by 300 headless screen.
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        window = std::make_unique<VisibleWindow>(
            0, WS_POPUP | WS_VISIBLE | WS_VSCROLL, RECT{10, 10, 10 + kWidth, 10 + kHeight},
            SolidPainter(kClient, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                if (message == WM_VSCROLL) {
                    // The high word is a 16-bit position, and the cast to short keeps its sign
                    // when it widens to int.
                    OnScroll(hwnd, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
                    return LRESULT{0};
                }
                return DefWindowProcW(hwnd, message, wParam, lParam);
            }));
        SetInfo(0, 99, 10, 0);
        // What creation and the first SetInfo queued is handled here, so each test starts with an
        // empty queue and position 0.
        PumpPending();
    }

    // Sets range, page and position in one call. The extra flags are for SIF_DISABLENOSCROLL,
    // which keeps a bar that has nothing to scroll visible but disabled.
    void SetInfo(int min, int max, UINT page, int pos, UINT extra = 0) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | extra, min, max, page, pos, 0};
        SetScrollInfo(*window, SB_VERT, &info, TRUE);
    }

    // Plays the application's part: the bar only reports codes, and the position changes because
    // this method sets it. SB_ENDSCROLL matches no case and leaves the position as it was. Values
    // past either end are left to SetScrollPos to cut, so a page step needs no check here.
    void OnScroll(HWND hwnd, WORD code, int pos) {
        {
            // The lock covers only the record and is released before the scroll calls below, so it
            // is not held while they run or redraw the bar.
            std::lock_guard guard(lock);
            scrolls.push_back({code, pos});
        }
        int next = GetScrollPos(hwnd, SB_VERT);
        if (code == SB_LINEDOWN) ++next;
        if (code == SB_LINEUP) --next;
        if (code == SB_PAGEDOWN) next += 10;
        if (code == SB_PAGEUP) next -= 10;
        if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) next = pos;
        SetScrollPos(hwnd, SB_VERT, next, TRUE);
        // Counted last, once the position is set, so a thread that waits on this counter sees only
        // completed steps.
        if (code == SB_LINEDOWN) ++lineDowns;
    }

    std::vector<WORD> Codes() {
        std::lock_guard guard(lock);
        std::vector<WORD> codes;
        for (const Scroll& s : scrolls) codes.push_back(s.code);
        return codes;
    }

    // Rows of the bar's middle column that are not the track: the thumb (the arrows excluded).
    std::pair<LONG, LONG> Thumb() {
        auto picture = Picture(*window);
        LONG first = -1;
        LONG last = -1;
        for (LONG y = kTrackTop; y < kTrackBottom; ++y) {
            if (picture->Get(kWidth - kBar / 2, y) == Opaque(GetSysColor(COLOR_SCROLLBAR))) continue;
            if (first < 0) first = y;
            last = y;
        }
        return {first, last + 1};
    }

    // Presses at a window point, moves through `moves`, releases at the last one.
    void Drag(POINT press, const std::vector<POINT>& moves) {
        platform::DeliverMouse(OnScreen(*window, press), WM_MOUSEMOVE, 0);
        platform::DeliverMouse(OnScreen(*window, press), WM_LBUTTONDOWN, MK_LBUTTON);
        POINT at = press;
        for (POINT p : moves) {
            at = p;
            platform::DeliverMouse(OnScreen(*window, p), WM_MOUSEMOVE, MK_LBUTTON);
        }
        // The release carries no MK_LBUTTON, since the button is already up by then. Leaving it
        // out would keep the bar's loop running and the pump below from returning.
        platform::DeliverMouse(OnScreen(*window, at), WM_LBUTTONUP, 0);
        PumpPending();
    }

    std::unique_ptr<VisibleWindow> window;
    std::mutex lock;
    std::vector<Scroll> scrolls;
    std::atomic<int> lineDowns{0};
};

TEST_F(ScrollBarTest, ClientAreaLosesTheBarAndTheBarIsDrawnOutsideIt) {
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), kBar);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), kBar);
    RECT client{};
    GetClientRect(*window, &client);
    EXPECT_EQ(client.right, kWidth - kBar);
    EXPECT_EQ(client.bottom, kHeight);

    auto picture = Picture(*window);
    ASSERT_TRUE(picture);
    // Others counts the pixels of a rectangle that differ from a colour. Zero means the client is
    // purely its own colour, and 17 * 17 minus the count, as below, is the number of pixels that
    // do have the colour.
    EXPECT_EQ(Others(*picture, kClient, RECT{0, 0, kWidth - kBar, kHeight}), 0);
    // Both arrows carry their glyph in the text colour; the track shows between them.
    EXPECT_GT(kBar * kBar - Others(*picture, GetSysColor(COLOR_BTNTEXT), RECT{kWidth - kBar, 0, kWidth, kBar}), 0);
    EXPECT_GT(kBar * kBar - Others(*picture, GetSysColor(COLOR_BTNTEXT),
                                   RECT{kWidth - kBar, kHeight - kBar, kWidth, kHeight}), 0);
    // Row 98 is bare track here, because at position 0 the thumb covers only rows 17 to 24.
    EXPECT_EQ(picture->Get(kWidth - kBar / 2, kTrackBottom - 2), Opaque(GetSysColor(COLOR_SCROLLBAR)));

    // A point over the bar is no client point.
    EXPECT_EQ(SendMessageW(*window, WM_NCHITTEST, 0, MAKELPARAM(10 + kWidth - 3, 10 + 50)), HTVSCROLL);
    // WM_NCHITTEST takes screen coordinates and the window starts at 10,10. Screen point 30,60 is
    // therefore 20,50 in the window, left of the bar that begins at column 183.
    EXPECT_EQ(SendMessageW(*window, WM_NCHITTEST, 0, MAKELPARAM(10 + 20, 10 + 50)), HTCLIENT);
}

TEST_F(ScrollBarTest, ThumbSizeAndPlaceFollowTheScrollInfo) {
    struct Case {
        int max;
        UINT page;
        int pos;
        int storedPos;
        LONG top;
        LONG bottom;
    };
    // Track of 83 pixels from 17: thumb length 83 * page / range, at (83 - length) * pos / (max - page + 1).
    const Case cases[] = {
        {99, 10, 0, 0, 17, 25},      // 8 long, at the top
        {99, 50, 50, 50, 59, 100},   // 41 long, at the bottom
        {99, 50, 25, 25, 38, 79},    // half way
        {99, 50, 400, 50, 59, 100},  // position cut to the last page
        {99, 1, 99, 99, 92, 100},    // the smallest thumb, at the bottom
    };
    for (const Case& c : cases) {
        // For page 50 and position 25 the length is 83 * 50 / 100 = 41, which leaves 42 pixels of
        // travel over 50 positions. The thumb starts at 17 + 42 * 25 / 50 = 38 and ends before 79.
        // Page 1 would give less than one pixel, so the minimum of 8 applies and the travel is 75.
        SetInfo(0, c.max, c.page, c.pos);
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(*window, SB_VERT, &info));
        EXPECT_EQ(info.nPos, c.storedPos) << c.page << " " << c.pos;
        EXPECT_EQ(info.nPage, c.page);
        const auto [top, bottom] = Thumb();
        EXPECT_EQ(top, c.top) << c.page << " " << c.pos;
        EXPECT_EQ(bottom, c.bottom) << c.page << " " << c.pos;
    }
}

TEST_F(ScrollBarTest, BarHidesWhenThePageHoldsTheRangeUnlessAskedToStay) {
    // A page of 100 covers all the positions 0 to 99, so the last reachable position is 99 - 100 +
    // 1 = 0 and nothing is left to scroll. The bar then goes away together with its style bit, and
    // the client regains its 17 columns.
    SetInfo(0, 99, 100, 0);
    EXPECT_EQ(GetWindowLongPtrW(*window, GWL_STYLE) & WS_VSCROLL, 0);
    RECT client{};
    GetClientRect(*window, &client);
    EXPECT_EQ(client.right, kWidth);
    EXPECT_EQ(Others(*Picture(*window), kClient, RECT{0, 0, kWidth, kHeight}), 0);

    SetInfo(0, 99, 100, 0, SIF_DISABLENOSCROLL);
    EXPECT_NE(GetWindowLongPtrW(*window, GWL_STYLE) & WS_VSCROLL, 0);
    GetClientRect(*window, &client);
    EXPECT_EQ(client.right, kWidth - kBar);
    // Disabled: grey arrows, and a press sends nothing.
    auto picture = Picture(*window);
    // Not one pixel of the upper arrow has the normal text colour, which is how the enabled glyph
    // was recognised in the first test.
    EXPECT_EQ(kBar * kBar - Others(*picture, GetSysColor(COLOR_BTNTEXT), RECT{kWidth - kBar, 0, kWidth, kBar}), 0);
    Drag(POINT{kWidth - 8, 8}, {});
    EXPECT_TRUE(Codes().empty());

    ShowScrollBar(*window, SB_VERT, FALSE);
    GetClientRect(*window, &client);
    EXPECT_EQ(client.right, kWidth);
}

TEST_F(ScrollBarTest, ArrowAndTrackClicksSendLineAndPageCodes) {
    const LONG x = kWidth - 8;
    struct Case {
        int startPos;
        POINT at;
        WORD code;
        int endPos;
    };
    // Each press lands in a different part of the bar. For the page up case the thumb must lie
    // below row 20: at position 50 it starts near 17 + 75 * 50 / 90, about row 58.
    const Case cases[] = {
        {0, {x, kHeight - 8}, SB_LINEDOWN, 1},
        {5, {x, 8}, SB_LINEUP, 4},
        {0, {x, kTrackBottom - 5}, SB_PAGEDOWN, 10},
        {50, {x, kTrackTop + 3}, SB_PAGEUP, 40},
    };
    for (const Case& c : cases) {
        SetScrollPos(*window, SB_VERT, c.startPos, TRUE);
        {
            // The records of the previous case are dropped, so the comparison below sees the
            // messages of this click alone.
            std::lock_guard guard(lock);
            scrolls.clear();
        }
        Drag(c.at, {});
        // Press and release are queued together, so there is exactly one step with no repeat,
        // followed by SB_ENDSCROLL.
        EXPECT_EQ(Codes(), (std::vector<WORD>{c.code, SB_ENDSCROLL})) << c.code;
        EXPECT_EQ(GetScrollPos(*window, SB_VERT), c.endPos);
    }

    // A disabled arrow does nothing; the other still works.
    EnableScrollBar(*window, SB_VERT, ESB_DISABLE_DOWN);
    // Position 5 has room in both directions, so the silence of the lower arrow comes from its
    // being disabled and not from the end of the range.
    SetScrollPos(*window, SB_VERT, 5, TRUE);
    {
        std::lock_guard guard(lock);
        scrolls.clear();
    }
    Drag(POINT{x, kHeight - 8}, {});
    EXPECT_TRUE(Codes().empty());
    Drag(POINT{x, 8}, {});
    EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL}));
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksAndEndsWithItsPosition) {
    const LONG x = kWidth - 8;
    // The thumb is 8 long at 17; 75 pixels of travel cover positions 0..90.
    struct Case {
        LONG by;
        int pos;
    };
    // Moving by 20 pixels gives 20 * 90 / 75 = 24. The other two go past the ends of the track and
    // are cut to 90 and 0.
    const Case cases[] = {{20, 24}, {500, 90}, {-30, 0}};
    for (const Case& c : cases) {
        SetScrollPos(*window, SB_VERT, 0, TRUE);
        {
            std::lock_guard guard(lock);
            scrolls.clear();
        }
        // The press at row 20 is inside the thumb, which covers 17 to 24 at position 0; outside it
        // the press would page instead of drag.
        Drag(POINT{x, 20}, {POINT{x, 20 + c.by / 2}, POINT{x, 20 + c.by}});
        std::vector<Scroll> seen;
        {
            std::lock_guard guard(lock);
            seen = scrolls;
        }
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[seen.size() - 2].code, SB_THUMBPOSITION);
        EXPECT_EQ(seen[seen.size() - 2].pos, c.pos) << c.by;
        EXPECT_EQ(seen.back().code, SB_ENDSCROLL);
        // The last two messages are the final position and the end, so everything before them must
        // be tracking. The number of track steps is left open: a drag of 500 is past the end at
        // its halfway point already.
        for (size_t i = 0; i + 2 < seen.size(); ++i) EXPECT_EQ(seen[i].code, SB_THUMBTRACK);
        if (c.pos != 0) {
            ASSERT_GE(seen.size(), 3u);
            EXPECT_EQ(seen[seen.size() - 3].pos, c.pos);  // the last track step reached the end place
        } else {
            EXPECT_EQ(seen.size(), 2u);  // never moved off 0: nothing to track
        }
        EXPECT_EQ(GetScrollPos(*window, SB_VERT), c.pos);
    }
    // The thumb is drawn where the drag left it.
    const auto [top, bottom] = Thumb();
    // The last case dragged upwards and ended at position 0, so the thumb is back at the top with
    // its 8 rows.
    EXPECT_EQ(top, kTrackTop);
    EXPECT_EQ(bottom, kTrackTop + 8);
}

TEST_F(ScrollBarTest, HoldingAnArrowRepeatsUntilReleased) {
    const POINT arrow{kWidth - 8, kHeight - 8};
    platform::DeliverMouse(OnScreen(*window, arrow), WM_MOUSEMOVE, 0);
    platform::DeliverMouse(OnScreen(*window, arrow), WM_LBUTTONDOWN, MK_LBUTTON);
    // Another thread lets go once the arrow has repeated (or, failing that, at the deadline).
    std::thread release([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The deadline turns a bar that does not repeat into a failed count below instead of a
        // test that hangs. The button is released in either case, because the pump on the test's
        // thread waits for that.
        while (lineDowns.load() < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        platform::DeliverMouse(OnScreen(*window, arrow), WM_LBUTTONUP, 0);
    });
    PumpPending();  // runs the bar's loop until the release
    release.join();
    const std::vector<WORD> codes = Codes();
    // The release comes after at least four line steps, and SB_ENDSCROLL makes five.
    ASSERT_GE(codes.size(), 5u);
    for (size_t i = 0; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], SB_LINEDOWN);
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    // Each SB_LINEDOWN moved the position by one from 0, and the closing SB_ENDSCROLL moved
    // nothing, hence the minus one.
    EXPECT_EQ(GetScrollPos(*window, SB_VERT), static_cast<int>(codes.size()) - 1);
}

TEST(ScrollBarBothTest, BothBarsLeaveACornerAndHorizontalPressesSendHScroll) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
    // Declared before the window, whose handler refers to it, so that it outlives the window.
    std::vector<WORD> codes;
    VisibleWindow window(0, WS_POPUP | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, RECT{0, 0, 150, 100},
                         SolidPainter(kClient, [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                             if (message == WM_HSCROLL) codes.push_back(LOWORD(wParam));
                             // SB_LINERIGHT and SB_LINEDOWN have the same value, so a message from
                             // the wrong bar would look right by its code. The marker 0xFF makes
                             // the comparison at the end fail instead.
                             if (message == WM_VSCROLL) codes.push_back(0xFF);
                             return DefWindowProcW(hwnd, message, wParam, lParam);
                         }));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 150 - kBar);
    EXPECT_EQ(client.bottom, 100 - kBar);
    auto picture = Picture(window);
    EXPECT_EQ(Others(*picture, kClient, client), 0);
    // The square where the bars would meet, 133 to 150 by 83 to 100, belongs to neither bar and is
    // filled with the button face colour.
    EXPECT_EQ(Others(*picture, GetSysColor(COLOR_BTNFACE), RECT{150 - kBar, 100 - kBar, 150, 100}), 0);
    // The horizontal bar ends at column 133 because of the corner, so its right arrow covers 116
    // to 132 and the click goes to 125,92.
    Click(window, POINT{150 - kBar - 8, 100 - 8});  // right arrow of the horizontal bar
    EXPECT_EQ(codes, (std::vector<WORD>{SB_LINERIGHT, SB_ENDSCROLL}));
}

}  // namespace
