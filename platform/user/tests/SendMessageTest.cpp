/*
 * Checks how SendMessageW behaves within one thread and between threads. Most tests put a window
 * on a second thread through a helper that pumps messages there, send to it from the test's thread
 * and compare the returned number with one only the right handler could have produced. Further
 * cases have the receiver send back to the waiting sender, let two threads send to each other at
 * once, and end a receiver that has not answered. State shared by handlers on different threads is
 * atomic, and it is declared before the helper threads so that it outlives them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/user/tests/TestWindow.h"

using testing_support::Handler;
using testing_support::TestWindow;

namespace {

// A thread that owns one test window and pumps messages until told to stop.
class WindowThread {
public:
    // Returns only when the window exists. The thread stores its id before it hands over the
    // handle, so both are valid for the caller and for Stop afterwards. The window is made inside
    // the thread because a window belongs to the thread that creates it.
    explicit WindowThread(Handler handler) {
        std::promise<HWND> made;
        auto ready = made.get_future();
        m_thread = std::thread([this, handler = std::move(handler), &made]() mutable {
            TestWindow window(std::move(handler));
            m_threadId = GetCurrentThreadId();
            made.set_value(window);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        });
        m_hwnd = ready.get();
    }
    ~WindowThread() { Stop(); }
    // WM_QUIT makes GetMessageW return 0, which ends the loop and destroys the window on its own
    // thread. A second call finds nothing to join and returns, so the destructor may follow an
    // explicit Stop.
    void Stop() {
        if (!m_thread.joinable()) return;
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Get() const { return m_hwnd; }

private:
    std::thread m_thread;
    std::atomic<DWORD> m_threadId{0};
    HWND m_hwnd = nullptr;
};

}  // namespace

TEST(CrossThreadSend, SameThreadCallsTheProcedureDirectly) {
    DWORD calledOn = 0;
    TestWindow window([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message != WM_APP) return 0;
        calledOn = GetCurrentThreadId();
        return static_cast<LRESULT>(wParam + 1);
    });
    // Nothing pumps messages here, so 41 + 1 can come back only through a direct call.
    EXPECT_EQ(SendMessageW(window, WM_APP, 41, 0), 42);
    EXPECT_EQ(calledOn, GetCurrentThreadId());
}

TEST(CrossThreadSend, CrossThreadRunsOnTheOwnerAndReturnsItsResult) {
    std::atomic<DWORD> calledOn{0};
    WindowThread other([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message != WM_APP) return 0;
        calledOn = GetCurrentThreadId();
        return static_cast<LRESULT>(wParam * 3);
    });
    EXPECT_EQ(SendMessageW(other.Get(), WM_APP, 5, 0), 15);
    EXPECT_EQ(calledOn.load(), GetWindowThreadProcessId(other.Get(), nullptr));
    EXPECT_NE(calledOn.load(), GetCurrentThreadId());
}

TEST(CrossThreadSend, ReceiverSendingBackToTheWaitingSenderDoesNotDeadlock) {
    // A plain int is enough: the handler runs on the test's own thread, while that thread waits
    // inside SendMessageW. The inner send returns 1 * 100 and the other thread adds 1, which gives
    // 101.
    int servedHere = 0;
    TestWindow mine([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_APP + 1) return ++servedHere * 100;
        return 0;
    });
    const HWND mineHwnd = mine;
    WindowThread other([mineHwnd](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_APP) return SendMessageW(mineHwnd, WM_APP + 1, 0, 0) + 1;
        return 0;
    });
    EXPECT_EQ(SendMessageW(other.Get(), WM_APP, 0, 0), 101);
    EXPECT_EQ(servedHere, 1);
}

TEST(CrossThreadSend, TwoThreadsSendingToEachOtherAtOnceBothGetReplies) {
    constexpr int kRounds = 300;
    std::atomic<HWND> targetOfA{nullptr}, targetOfB{nullptr};
    std::atomic<int> finished{0}, wrong{0}, served{0};
    auto handler = [&](std::atomic<HWND>& target) {
        return [&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message == WM_APP) {
                ++served;
                return static_cast<LRESULT>(wParam);
            }
            if (message == WM_APP + 1) {  // fire a burst of sends at the other thread's window
                for (int i = 0; i < kRounds; ++i)
                    if (SendMessageW(target.load(), WM_APP, static_cast<WPARAM>(i), 0) != i) ++wrong;
                ++finished;
            }
            return 0;
        };
    };
    WindowThread a(handler(targetOfA));
    WindowThread b(handler(targetOfB));
    // Both windows must exist before either target can be set, and both targets must be set before
    // the bursts start.
    targetOfA = b.Get();
    targetOfB = a.Get();
    // Posted, not sent, so that the test's thread does not wait for the first burst and the two
    // can overlap.
    ASSERT_TRUE(PostMessageW(a.Get(), WM_APP + 1, 0, 0));
    ASSERT_TRUE(PostMessageW(b.Get(), WM_APP + 1, 0, 0));
    // Waits at most about 10 seconds, so a deadlock shows up as a failed count.
    for (int i = 0; i < 1000 && finished < 2; ++i) Sleep(10);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(served, 2 * kRounds);
}

TEST(CrossThreadSend, SenderGetsZeroWhenTheReceiverThreadEnds) {
    std::promise<HWND> made;
    auto ready = made.get_future();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread receiver([&] {
        // The handler would answer 5, so the 0 expected below cannot have come from it.
        TestWindow window([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
        made.set_value(window);
        WaitForSingleObject(release, INFINITE);
        // Ends without ever serving its queue.
    });
    const HWND hwnd = ready.get();
    // The test's thread is about to block in SendMessageW, so another thread has to let the
    // receiver go. The pause gives the send time to be under way first.
    std::thread releaser([&] {
        Sleep(50);
        SetEvent(release);
    });
    EXPECT_EQ(SendMessageW(hwnd, WM_APP, 0, 0), 0);  // returns instead of hanging
    receiver.join();
    releaser.join();
    EXPECT_FALSE(IsWindow(hwnd));  // the thread's windows went with it
    CloseHandle(release);
}
