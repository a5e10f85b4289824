#include <gtest/gtest.h>

#include <atomic>

#include "jovixserv/common/ThreadBase.h"
#include "jovixserv/common/tests/LogReader.h"
#include "platform/kernel/Kernel.h"

namespace {

// Runs until its stop event is set and returns 17.
class Cooperative : public Wrappers::CThreadBase {
public:
    Cooperative() : CThreadBase(30000) {}
    std::atomic<int> runs{0};

protected:
    DWORD Run() override {
        ++runs;
        WaitForSingleObject(GetStopEvent(), INFINITE);
        return 17;
    }
};

// Returns at once with 3.
class Quick : public Wrappers::CThreadBase {
public:
    Quick() : CThreadBase(30000) {}

protected:
    DWORD Run() override { return 3; }
};

// Ignores the stop event until released.
class Stubborn : public Wrappers::CThreadBase {
public:
    Stubborn() : CThreadBase(50), release(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                 finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Stubborn() override {
        CloseHandle(release);
        CloseHandle(finished);
    }
    HANDLE release;
    HANDLE finished;

protected:
    DWORD Run() override {
        WaitForSingleObject(release, INFINITE);
        SetEvent(finished);
        return 0;
    }
};

}  // namespace

TEST(CThreadBase, StopWithoutStartDoesNothing) {
    Cooperative thread;
    LogReader log;
    thread.Stop();
    thread.Stop();
    EXPECT_EQ(thread.GetExitCode(), STILL_ACTIVE) << "nothing was abandoned";
    EXPECT_TRUE(log.NewLines().empty());
}

TEST(CThreadBase, StopKeepsTheExitCodeOfRun) {
    Cooperative cooperative;
    ASSERT_TRUE(cooperative.Start());
    EXPECT_FALSE(cooperative.Start()) << "a running thread is not started twice";
    cooperative.Stop();
    EXPECT_EQ(cooperative.GetExitCode(), 17u);
    cooperative.Stop();  // does nothing now
    EXPECT_EQ(cooperative.GetExitCode(), 17u);
    // It can run again, and the auto-reset stop event does not fire early.
    ASSERT_TRUE(cooperative.Start());
    for (int i = 0; i < 500 && cooperative.runs.load() < 2; ++i) Sleep(10);
    EXPECT_EQ(cooperative.runs.load(), 2);
    cooperative.Stop();
    EXPECT_EQ(cooperative.GetExitCode(), 17u);

    Quick quick;
    ASSERT_TRUE(quick.Start());
    Sleep(10);
    quick.Stop();
    EXPECT_EQ(quick.GetExitCode(), 3u);
}

TEST(CThreadBase, ThreadIgnoringStopIsAbandonedWithExitCode5AndLogged) {
    Stubborn stubborn;
    LogReader log;
    ASSERT_TRUE(stubborn.Start());
    const ULONGLONG start = GetTickCount64();
    stubborn.Stop();
    // Stop gave the thread its time-out (a lower bound, which no load can break) and then
    // returned while the thread still runs, instead of waiting for it.
    EXPECT_GE(GetTickCount64() - start, 50u);
    EXPECT_EQ(WaitForSingleObject(stubborn.finished, 0), WAIT_TIMEOUT);
    EXPECT_EQ(stubborn.GetExitCode(), 5u);
    const auto lines = log.NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("did not stop within 50 ms"), std::string::npos) << lines[0];
    stubborn.Stop();  // nothing left to stop
    // The abandoned thread still finishes on its own.
    SetEvent(stubborn.release);
    EXPECT_EQ(WaitForSingleObject(stubborn.finished, 5000), WAIT_OBJECT_0);
}
