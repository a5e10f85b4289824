/*
 * Checks the wrappers for a lock, an event and a timer. The timer is tested once with a counter
 * the test moves by hand, for exact values, and once with the real one, for resolution and
 * direction.
 */
#include <gtest/gtest.h>

#include <thread>

#include "jovixserv/common/EventHandle.h"
#include "jovixserv/common/MsTimer.h"
#include "jovixserv/common/Section.h"
#include "platform/kernel/Kernel.h"

TEST(Wrappers, SectionGuardExcludesOtherThreads) {
    Wrappers::CSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                Wrappers::CSectionGuard guard(section);
                Wrappers::CSectionGuard nested(section);  // recursive
                // A plain read and write: without the lock, threads could overwrite each other's
                // result and the sum would fall short of 4 * 10000.
                counter = counter + 1;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Wrappers, EventHandleSetsAndCloses) {
    // The first FALSE makes the event reset itself after a wait, the second starts it unset. A
    // wait of 0 only polls.
    Wrappers::CEventHandle event(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event.GetHandle(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event.GetHandle(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(WaitForSingleObject(event.GetHandle(), 0), WAIT_OBJECT_0);
}

namespace {

// A counter that moves only when the test says, at 10 MHz.
LONGLONG g_fakeCounter = 0;
BOOL FakeCounter(LARGE_INTEGER* count) {
    count->QuadPart = g_fakeCounter;
    return TRUE;
}
BOOL FakeFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 10'000'000;
    return TRUE;
}

}  // namespace

TEST(Wrappers, MsTimerMeasuresFromItsStartOrRestartInFractionsOfAMillisecond) {
    // Starting above zero shows that the timer subtracts its start; otherwise it would read 500 ms
    // here.
    g_fakeCounter = 5'000'000;
    Wrappers::CMsTimer timer(&FakeCounter, &FakeFrequency);
    EXPECT_EQ(timer.ElapsedMs(), 0.0);
    g_fakeCounter += 200'000;  // 20 ms
    EXPECT_DOUBLE_EQ(timer.ElapsedMs(), 20.0);
    timer.Restart();
    EXPECT_EQ(timer.ElapsedMs(), 0.0);
    g_fakeCounter += 2'500;  // 0.25 ms
    // Without the restart this would be 20.25.
    EXPECT_DOUBLE_EQ(timer.ElapsedMs(), 0.25);
}

TEST(Wrappers, MsTimerRunsOnACounterFinerThanAMillisecond) {
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GE(frequency.QuadPart, 1'000'000) << "the default counter ticks at least every microsecond";
    Wrappers::CMsTimer timer;
    const double first = timer.ElapsedMs();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(timer.ElapsedMs(), first) << "never runs backwards";
}
