/*
 * Checks that timers tick through the message loop, as WM_TIMER in a window's handler or as a call
 * to a timer procedure, and that they stop when killed or when their window ends. Ticks arrive
 * only while the thread takes messages, so most waits go through PumpUntil.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/user/tests/TestWindow.h"

using testing_support::PumpUntil;
using testing_support::TestWindow;

TEST(Timer, WindowTimerTicksUntilKilled) {
    int ticks = 0;
    UINT_PTR seenId = 0;
    TestWindow window([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_TIMER) {
            ++ticks;
            seenId = wParam;
        }
        return 0;
    });
    ASSERT_NE(SetTimer(window, 77, 15, nullptr), 0u);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(seenId, 77u);
    EXPECT_TRUE(KillTimer(window, 77));
    const int atKill = ticks;
    // The condition never holds, so this pumps for the full 80 ms, about five periods in which a
    // surviving timer would tick.
    PumpUntil([] { return false; }, 80);
    EXPECT_EQ(ticks, atKill);
    EXPECT_FALSE(KillTimer(window, 77));
}

namespace {
int g_procTicks = 0;
void CALLBACK CountTicks(HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER) ++g_procTicks;
}
}  // namespace

TEST(Timer, ThreadTimerWithProcedureGetsItsOwnId) {
    const UINT_PTR first = SetTimer(nullptr, 0, 10, CountTicks);
    // Without a window the system picks the id, so the returned value is the one to kill.
    const UINT_PTR second = SetTimer(nullptr, 0, 10000, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    ASSERT_TRUE(PumpUntil([] { return g_procTicks >= 2; }));
    EXPECT_TRUE(KillTimer(nullptr, first));
    EXPECT_TRUE(KillTimer(nullptr, second));
}

TEST(Timer, GetMessageWakesForATimerAndTimersCannotBeSetOnOtherThreadsWindows) {
    TestWindow window;
    ASSERT_NE(SetTimer(window, 1, 20, nullptr), 0u);
    MSG msg;
    const ULONGLONG start = GetTickCount64();
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, window.Get());
    EXPECT_GE(GetTickCount64() - start, 15u);
    KillTimer(window, 1);

    UINT_PTR result = 1;
    const HWND hwnd = window;
    // Joining at once settles result before it is read.
    std::thread([&] { result = SetTimer(hwnd, 2, 10, nullptr); }).join();
    EXPECT_EQ(result, 0u);
}

TEST(Timer, DestroyingTheWindowKillsItsTimers) {
    auto window = std::make_unique<TestWindow>();
    const HWND hwnd = *window;
    SetTimer(hwnd, 5, 10, nullptr);
    window.reset();
    // Sleep takes no messages, so a surviving 10 ms timer would be due at the peek.
    Sleep(30);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}
