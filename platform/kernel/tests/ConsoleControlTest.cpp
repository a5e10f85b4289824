// The control events: SIGINT, SIGHUP and SIGTERM reach the registered handlers on their own
// thread (the newest asked first); without a handler, and for a signal ignored before, the
// process keeps the signal's own course.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/kernel/ConsoleControl.h"

namespace {

std::atomic<int> g_older{-1};
std::atomic<bool> g_olderSawClose{false};
std::atomic<int> g_newer{-1};
std::atomic<bool> g_newerAnswers{true};
std::atomic<bool> g_onOtherThread{false};
std::thread::id g_testThread;

BOOL Older(DWORD event) {
    if (event == CTRL_CLOSE_EVENT) g_olderSawClose = true;
    g_older = static_cast<int>(event);
    return TRUE;
}

BOOL Newer(DWORD event) {
    g_newer = static_cast<int>(event);
    g_onOtherThread = std::this_thread::get_id() != g_testThread;
    return g_newerAnswers ? TRUE : FALSE;
}

// Polls `done` every 5 ms; false when it did not come true within a minute (a hang guard).
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 12000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs `body` in a forked child; its wait status.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(ConsoleControl, EachSignalReachesTheNewestHandlerOnItsOwnThreadAsItsEvent) {
    g_testThread = std::this_thread::get_id();
    ASSERT_TRUE(SetConsoleCtrlHandler(&Older, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(&Newer, TRUE));
    const struct {
        int signal;
        DWORD event;
    } cases[] = {{SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_SHUTDOWN_EVENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        g_newer = -1;
        ASSERT_EQ(kill(getpid(), c.signal), 0);
        ASSERT_TRUE(WaitFor([] { return g_newer >= 0; }));
        EXPECT_EQ(g_newer, static_cast<int>(c.event));
        EXPECT_TRUE(g_onOtherThread);
    }
    EXPECT_EQ(g_older, -1) << "the newer handler answered";

    // A handler that does not answer passes the event on to the older one.
    g_newerAnswers = false;
    platform::RaiseConsoleControlEvent(CTRL_LOGOFF_EVENT);
    ASSERT_TRUE(WaitFor([] { return g_older >= 0; }));
    EXPECT_EQ(g_older, static_cast<int>(CTRL_LOGOFF_EVENT));
    EXPECT_EQ(g_newer, static_cast<int>(CTRL_LOGOFF_EVENT));

    EXPECT_TRUE(SetConsoleCtrlHandler(&Newer, FALSE));
    EXPECT_FALSE(SetConsoleCtrlHandler(&Newer, FALSE)) << "not registered any more";
    EXPECT_TRUE(SetConsoleCtrlHandler(&Older, FALSE));
}

TEST(ConsoleControl, WithoutHandlersEventsTakeTheirDefaultCourse) {
    // The handlers came and went: SIGTERM ends the process again.
    const int terminated = InChild([] {
        SetConsoleCtrlHandler(&Older, TRUE);
        SetConsoleCtrlHandler(&Older, FALSE);
        raise(SIGTERM);
        return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(terminated) && WTERMSIG(terminated) == SIGTERM) << terminated;

    // A handler that does not answer: the signal's own course.
    const int unanswered = InChild([]() -> int {
        g_newerAnswers = false;
        SetConsoleCtrlHandler(&Newer, TRUE);
        raise(SIGINT);
        for (;;) pause();
    });
    EXPECT_TRUE(WIFSIGNALED(unanswered) && WTERMSIG(unanswered) == SIGINT) << unanswered;

    // A lost display without a handler ends the process with status 1.
    const int lost = InChild([] {
        platform::RaiseConsoleControlEvent(CTRL_LOGOFF_EVENT);
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(lost) && WEXITSTATUS(lost) == 1) << lost;
}

TEST(ConsoleControl, ASignalIgnoredBeforeStaysIgnored) {
    const int status = InChild([] {
        signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        SetConsoleCtrlHandler(&Older, TRUE);
        raise(SIGHUP);
        raise(SIGTERM);
        for (int i = 0; i < 12000 && g_older != static_cast<int>(CTRL_SHUTDOWN_EVENT); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return g_older == static_cast<int>(CTRL_SHUTDOWN_EVENT) && !g_olderSawClose ? 0 : 3;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
