#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "jovixserv/common/ThreadBase.h"
#include "jovixserv/common/tests/LogReader.h"
#include "platform/kernel/Kernel.h"
#include "platform/user/User.h"
#include "testing/ExitStatusOfChild.h"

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

// On its way out it sends a message to `window` (of the thread that stops it) and returns 9.
class SendsOnItsWayOut : public Wrappers::CThreadBase {
public:
    explicit SendsOnItsWayOut(HWND window) : CThreadBase(60000), m_window(window) {}

protected:
    DWORD Run() override {
        WaitForSingleObject(GetStopEvent(), INFINITE);
        SendMessageW(m_window, WM_APP + 7, 0, 0);
        return 9;
    }

private:
    HWND m_window;
};

LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 7) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, GetWindowLongPtrW(hwnd, GWLP_USERDATA) + 1);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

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

// The thread stopping a worker answers what the worker sends it meanwhile, so both end: the
// worker's stop is not given up after its time-out (60 s) for a wait on each other.
TEST(CThreadBase, StopAnswersWhatTheWorkerSendsOnItsWayOut) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &CountingProc;
    windowClass.lpszClassName = L"ThreadBaseTestTarget";
    RegisterClassW(&windowClass);
    const HWND window =
        CreateWindowExW(0, L"ThreadBaseTestTarget", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_APP + 8, 0, 0);  // a posted message stays for the thread's own loop
    SendsOnItsWayOut worker(window);
    ASSERT_TRUE(worker.Start());
    worker.Stop();
    EXPECT_EQ(worker.GetExitCode(), 9u) << "the worker was abandoned";
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 1);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE));
    // An abandoned worker still waits for its answer.
    while (GetWindowLongPtrW(window, GWLP_USERDATA) == 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_SENDMESSAGE);
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    DestroyWindow(window);
}

// A static object stopping its worker from its destructor (an application object at exit)
// runs after exit() has destroyed the thread's message queue: the stop still waits for the
// worker and gets its exit code.
TEST(CThreadBase, AStopInAStaticDestructorAfterExitWaitsForTheWorker) {
    const int status = testing_support::ExitStatusOfChild([] {
        struct StopsAtExit {
            Cooperative worker;
            ~StopsAtExit() {
                worker.Stop();
                _exit(worker.GetExitCode() == 17 ? 0 : 3);
            }
        };
        static StopsAtExit stops;
        if (!stops.worker.Start()) _exit(5);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists
        return 4;  // exit() destroys thread-local objects, then static ones
    });
    EXPECT_EQ(status, 0);
}
