#include "platform/user/ServingWait.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/user/tests/TestWindow.h"

using platform::ServedWaitEnd;
using platform::ServingWaitOptions;
using platform::WaitServingMessages;
using testing_support::TestWindow;

namespace {

// The exit code of the WM_QUIT waiting in this thread's queue, taken from it; none without one.
std::optional<WPARAM> TakeQuit() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return std::nullopt;
    return msg.wParam;
}

// A manual-reset event, closed at the end of the test.
class Event {
public:
    Event() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(m_handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// A window that counts the WM_APP messages it gets.
struct CountingWindow {
    int count = 0;
    TestWindow window{[this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_APP) return ++count;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }};
};

}  // namespace

TEST(ServingWait, QuitEndsTheWaitAfterThePostedMessagesAndStaysForTheOuterLoop) {
    CountingWindow target;
    Event never;
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(target.window, WM_APP, 0, 0));
    const HANDLE handles[] = {never.Get()};
    EXPECT_EQ(WaitServingMessages(handles, INFINITE).end, ServedWaitEnd::Quit);
    EXPECT_EQ(target.count, 1);
    EXPECT_EQ(TakeQuit(), 7u);
    EXPECT_EQ(TakeQuit(), std::nullopt);  // posted again once
}

TEST(ServingWait, KeepingOnAfterQuitServesOtherThreadsAndPostsTheQuitOnceAtTheEnd) {
    CountingWindow target;
    Event finished;
    PostQuitMessage(5);
    // The other thread's call is answered inside the wait; only then does the wait end.
    std::thread caller([&] {
        SendMessageW(target.window, WM_APP, 0, 0);
        SetEvent(finished.Get());
    });
    const HANDLE handles[] = {finished.Get()};
    const auto served = WaitServingMessages(handles, INFINITE, platform::KeepWaitingAfterQuit());
    caller.join();
    EXPECT_EQ(served.end, ServedWaitEnd::Signalled);
    EXPECT_EQ(target.count, 1);
    EXPECT_EQ(TakeQuit(), 5u);
    EXPECT_EQ(TakeQuit(), std::nullopt);
}

TEST(ServingWait, ASignalledHandleEndsTheWaitBeforeAnyMessageIsDispatched) {
    CountingWindow target;
    Event first, second;
    SetEvent(second.Get());
    ASSERT_TRUE(PostMessageW(target.window, WM_APP, 0, 0));
    const HANDLE handles[] = {first.Get(), second.Get()};
    const auto served = WaitServingMessages(handles, INFINITE);
    EXPECT_EQ(served.end, ServedWaitEnd::Signalled);
    EXPECT_EQ(served.index, 1u);
    EXPECT_EQ(target.count, 0);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, target.window, WM_APP, WM_APP, PM_REMOVE));  // left for the outer loop
}

TEST(ServingWait, TakenMessagesAreNotDispatchedAndDoneEndsTheWait) {
    CountingWindow target;
    bool replied = false;
    ASSERT_TRUE(PostMessageW(target.window, WM_APP, 0, 0));
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP + 1, 0, 0));  // the reply, a thread message
    ASSERT_TRUE(PostMessageW(target.window, WM_APP, 0, 0));
    ServingWaitOptions options;
    options.take = [&](const MSG& msg) {
        if (msg.hwnd != nullptr || msg.message != WM_APP + 1) return false;
        replied = true;
        return true;
    };
    options.done = [&] { return replied; };
    EXPECT_EQ(WaitServingMessages({}, INFINITE, options).end, ServedWaitEnd::Done);
    EXPECT_EQ(target.count, 1);  // the message after the reply waits for the outer loop
}

TEST(ServingWait, WithNothingToServeTheTimeEndsTheWait) {
    Event never;
    const HANDLE handles[] = {never.Get()};
    EXPECT_EQ(WaitServingMessages(handles, 0).end, ServedWaitEnd::TimedOut);
    EXPECT_EQ(WaitServingMessages({}, 1).end, ServedWaitEnd::TimedOut);
}

// A wait that answers only what other threads send leaves the posted messages and the WM_QUIT
// where they are, for the thread's own loop, and ends on its handle.
TEST(ServingWait, AnsweringSentOnlyLeavesTheQueueToTheThreadsOwnLoop) {
    CountingWindow target;
    Event finished;
    ASSERT_TRUE(PostMessageW(target.window, WM_APP, 0, 0));
    PostQuitMessage(3);
    std::thread caller([&] {
        SendMessageW(target.window, WM_APP, 0, 0);
        SetEvent(finished.Get());
    });
    const HANDLE handles[] = {finished.Get()};
    const auto served = platform::WaitAnsweringSentMessages(handles, INFINITE);
    const int answered = target.count;
    // A wait that ended too early still answers the caller here, so that it can be joined.
    MSG msg;
    while (WaitForSingleObject(finished.Get(), 0) != WAIT_OBJECT_0)
        if (MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1)
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    caller.join();
    EXPECT_EQ(served.end, ServedWaitEnd::Signalled);
    EXPECT_EQ(answered, 1);  // the sent one
    EXPECT_TRUE(PeekMessageW(&msg, target.window, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(TakeQuit(), 3u);
    EXPECT_EQ(TakeQuit(), std::nullopt);
}
