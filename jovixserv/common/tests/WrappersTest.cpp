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
                counter = counter + 1;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Wrappers, EventHandleSetsAndCloses) {
    Wrappers::CEventHandle event(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event.GetHandle(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event.GetHandle(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(WaitForSingleObject(event.GetHandle(), 0), WAIT_OBJECT_0);
}

TEST(Wrappers, MsTimerHasSubMillisecondResolution) {
    Wrappers::CMsTimer timer;
    Sleep(20);
    EXPECT_GE(timer.ElapsedMs(), 20.0);
    timer.Restart();
    const double first = timer.ElapsedMs();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 5.0);
    double later = first;
    while (later == first) later = timer.ElapsedMs();
    EXPECT_LT(later - first, 1.0) << "successive readings differ by less than a millisecond";
}
