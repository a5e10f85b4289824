/*
 * Checks the message queue of a thread: the order in which messages come out, waits that mix
 * handles with input, and file descriptors served from inside a wait. Messages are put in by the
 * test's own thread or by a helper thread, and are taken out by Peek, Get or MsgWait calls on the
 * test's thread. A thread can be posted to only once it has a queue, so several tests first make a
 * peek that removes nothing. Queue state belongs to the thread, not to a test, so some tests empty
 * it before they wait. Short sleeps in the helpers give the other side time to fall asleep in its
 * wait first.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/user/UserInternal.h"
#include "platform/user/tests/TestWindow.h"
#include "testing/ExitStatusOfChild.h"

using testing_support::TestWindow;

TEST(MessageQueue, PostedMessagesArriveInOrderAtTheirWindow) {
    std::vector<WPARAM> seen;
    TestWindow window([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_APP) seen.push_back(wParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
    for (WPARAM i = 1; i <= 3; ++i) ASSERT_TRUE(PostMessageW(window, WM_APP, i, 0));
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP + 1, 7, 0));  // a thread message
    MSG msg;
    int threadMessages = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A thread message has no window, so DispatchMessageW has nowhere to take it; the loop has
        // to pick it out itself.
        if (msg.hwnd == nullptr && msg.message == WM_APP + 1) ++threadMessages;
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3}));
    EXPECT_EQ(threadMessages, 1);
}

// Three messages go in, for a, for b and for the thread, and come out as 3, 2, 1, since each
// filter passes over older messages that do not match and leaves them queued.
TEST(MessageQueue, PeekFiltersAndNoRemove) {
    TestWindow a, b;
    PostMessageW(a, WM_USER + 1, 1, 0);
    PostMessageW(b, WM_USER + 2, 2, 0);
    PostMessageW(nullptr, WM_USER + 3, 3, 0);
    MSG msg;
    // No-remove leaves the message where it is.
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    // Thread messages only.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // A range that leaves out the first message.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, b.Get());
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, QuitComesAfterPostedMessages) {
    // Posted first yet delivered last: the quit is held back until no posted message remains, and
    // then makes GetMessageW return FALSE.
    PostQuitMessage(42);
    PostMessageW(nullptr, WM_APP, 0, 0);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_APP);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // taken once only
}

TEST(MessageQueue, NestedPumpThatMeetsQuitPostsItAgainForTheOuterLoop) {
    bool nestedSawQuit = false;
    TestWindow window([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_APP) {
            // A modal loop: runs until WM_QUIT, then hands it on.
            PostQuitMessage(7);
            // Declared outside the loop because its wParam, the exit code, is needed after WM_QUIT
            // has ended the loop.
            MSG inner;
            while (GetMessageW(&inner, nullptr, 0, 0)) DispatchMessageW(&inner);
            nestedSawQuit = true;
            // The inner loop has used up the quit; without this second one the outer loop would
            // wait forever.
            PostQuitMessage(static_cast<int>(inner.wParam));
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
    PostMessageW(window, WM_APP, 0, 0);
    MSG msg;
    int dispatched = 0;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
        ++dispatched;
    }
    EXPECT_TRUE(nestedSawQuit);
    // Only WM_APP is dispatched by the outer loop. The quit ends it before the count goes up, and
    // carries the 7 through both loops.
    EXPECT_EQ(dispatched, 1);
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(MessageQueue, GetMessageWakesForAMessageFromAnotherThread) {
    // Taken here because inside the helper the same call would give the helper's own id.
    const DWORD self = GetCurrentThreadId();
    MSG msg;
    // Posting to a thread without a queue fails, as the next test shows, so the queue has to exist
    // before the helper starts.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
    std::thread poster([self] {
        Sleep(30);
        PostThreadMessageW(self, WM_APP + 5, 5, 6);
    });
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    poster.join();
    EXPECT_EQ(msg.message, WM_APP + 5);
    EXPECT_EQ(msg.lParam, 6);
}

TEST(MessageQueue, PostThreadMessageNeedsAThreadWithAQueue) {
    std::atomic<DWORD> id{0};
    // Keeps the worker alive during the post, so that the failure comes from the lack of a queue
    // and not from a thread that has ended.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        id = GetCurrentThreadId();
        // A plain wait on a handle gives the thread no queue.
        WaitForSingleObject(go, INFINITE);
    });
    while (id == 0) Sleep(1);
    EXPECT_FALSE(PostThreadMessageW(id, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    SetEvent(go);
    worker.join();
    CloseHandle(go);
}

TEST(MessageQueue, PostingStopsAtTheQueueLimit) {
    size_t posted = 0;
    while (PostMessageW(nullptr, WM_APP, 0, 0)) ++posted;
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(posted, platform::ThreadQueue::kPostLimit);
    MSG msg;
    // Taking one message out makes room for another, so the limit is on what is queued, not on
    // what was ever posted.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostMessageW(nullptr, WM_APP, 0, 0));
}

TEST(MsgWait, InputAvailableSeesQueuedInputPlainWaitOnlyNewInput) {
    PostMessageW(nullptr, WM_APP, 0, 0);
    MSG msg;
    // The queue has been looked at: the message is no longer new.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), WAIT_TIMEOUT);
    // Same queue, other answer: with MWMO_INPUTAVAILABLE a message that was already seen but not
    // removed counts too.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    // A new message ends a plain wait.
    PostMessageW(nullptr, WM_APP, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    // Outside the wake mask it does not.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_KEY, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
}

TEST(MsgWait, ObjectsComeBeforeInputAndTimeOutsHold) {
    // Auto-reset events: a wait that returns for one of them also resets it.
    HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    MSG msg;
    // Messages left on this thread would end the wait below before its time is up.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(events[1]);
    PostMessageW(nullptr, WM_APP, 0, 0);
    // Both the second event and a message are ready, and the handle wins. That wait resets the
    // event, so the next one finds just the message and returns the number of handles, 2, added to
    // WAIT_OBJECT_0.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 2);

    std::thread setter([&] {
        Sleep(30);
        SetEvent(events[0]);
    });
    // The message posted above is still queued, and with MWMO_INPUTAVAILABLE it would end the wait
    // at once with the answer for input.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, events, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    setter.join();
    // Waiting for all handles together with input is refused with WAIT_FAILED, not treated as a
    // wait for any one.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, events, 0, QS_ALLINPUT, MWMO_WAITALL), WAIT_FAILED);
    for (HANDLE e : events) CloseHandle(e);
}

TEST(MsgWait, AMutexAbandonedDuringTheWaitIsReportedAndTakenOnce) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    std::atomic<bool> taken{false};
    std::thread owner([&] {
        WaitForSingleObject(mutex, 0);
        // Set only after the mutex is held; otherwise the main thread could get the mutex first
        // and nothing would be abandoned.
        taken = true;
        Sleep(30);  // the main thread is asleep in its wait by now, usually
    });  // ends holding the mutex
    while (!taken) Sleep(1);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // WAIT_ABANDONED_0 also hands over the mutex. It is owned once, so the first release succeeds
    // and the second fails. The time limit keeps a missed wake-up from hanging the test.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &mutex, FALSE, 20000, QS_ALLINPUT), WAIT_ABANDONED_0);
    owner.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex)) << "taken once";
    CloseHandle(mutex);
}

TEST(MsgWait, SentMessageEndsTheWaitAndIsServedByPeek) {
    TestWindow window([](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_APP) return static_cast<LRESULT>(wParam * 2);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
    std::atomic<LRESULT> reply{0};
    const HWND hwnd = window;
    // SendMessageW blocks its thread until the window's thread has answered, so the join has to
    // come after the peek that serves the message.
    std::thread sender([&] { reply = SendMessageW(hwnd, WM_APP, 21, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 10000, QS_SENDMESSAGE, 0), WAIT_OBJECT_0);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // serves it, returns nothing
    sender.join();
    // The window procedure doubles the 21.
    EXPECT_EQ(reply, 42);
}

TEST(MessageSource, ReadySourceRunsItsCallbackInsideTheWait) {
    // An eventfd holds a counter: writes add to it, and a read returns the sum and sets it back to
    // 0. Being non-blocking, it makes a further read fail at once, which ends the callback's loop.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    const DWORD self = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // Runs on the thread that waits in GetMessageW. The message it posts is what lets that call
    // return, with the counter's value 3 as wParam.
    const auto id = platform::AddMessageSource(fd, POLLIN, [fd, self] {
        uint64_t value = 0;
        while (read(fd, &value, sizeof value) > 0) PostThreadMessageW(self, WM_APP + 9, value, 0);
    });
    std::thread backend([fd] {
        Sleep(20);
        const uint64_t three = 3;
        [[maybe_unused]] auto n = write(fd, &three, sizeof three);
    });
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    backend.join();
    EXPECT_EQ(msg.message, WM_APP + 9);
    EXPECT_EQ(msg.wParam, 3u);
    // Removed before the descriptor is closed, so that no wait polls a closed descriptor or one
    // reused for something else.
    platform::RemoveMessageSource(id);
    close(fd);
}

// A source's callback that sends to a window of another thread (the X11 backend's hit test
// does): that thread, woken by the same source, leaves the source to the thread running it
// and serves the message instead of waiting for the source.
TEST(MessageSource, ACallbackSendingToAnotherWaitingThreadIsServed) {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    TestWindow window([](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_APP) return static_cast<LRESULT>(wParam * 2);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
    const HWND hwnd = window;
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> done{false};
    // Needs no atomic: it is written on the reader's thread and read here only after the join.
    DWORD_PTR reply = 0;
    const auto id = platform::AddMessageSource(fd, POLLIN, [&] {
        // Returning without a read leaves the descriptor ready, so the reader's thread still finds
        // it and runs the rest of the callback.
        if (GetCurrentThreadId() == self) return;  // left ready for the reader
        // The window's thread, woken by the source, is meanwhile back at it.
        Sleep(50);
        SendMessageTimeoutW(hwnd, WM_APP, 21, 0, SMTO_BLOCK, 10000, &reply);
        uint64_t value = 0;
        // Empties the counter before done is set, so the source is no longer ready when both loops
        // end.
        while (read(fd, &value, sizeof value) > 0) {
        }
        done = true;
    });
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    std::thread reader([&] {
        Sleep(20);  // the window's thread sleeps in its wait
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(fd, &one, sizeof one);
        while (!done) platform::RunReadyMessageSources();
    });
    while (!done) {
        // Wakes at least every 50 ms to look at done again, since setting it posts no message.
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, 0);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    reader.join();
    EXPECT_EQ(reply, 42u);
    platform::RemoveMessageSource(id);
    close(fd);
}

// A static object whose destructor waits while serving messages (as an application object
// stopping its workers does) runs after exit() has destroyed the thread's queue: the wait
// still works on its handles and touches nothing freed.
TEST(MsgWait, AWaitInAStaticDestructorAfterExitStillWaitsOnItsHandles) {
    // The order of destruction at exit() can only be seen in a process that ends, so the scene
    // plays in a child and reports through its exit status.
    const int status = testing_support::ExitStatusOfChild([] {
        struct WaitsAtExit {
            // Manual-reset and signalled from the start, so the wait in the destructor should
            // return at once; a result other than WAIT_OBJECT_0 shows that the handle was not
            // looked at.
            HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
            ~WaitsAtExit() {
                const DWORD signalled = MsgWaitForMultipleObjects(1, &event, FALSE, 1000, QS_SENDMESSAGE);
                // With no handles, no queue and no time to wait, the answer has to be a time-out,
                // not a failure.
                const DWORD idle = MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
                CloseHandle(event);
                // Ends the child from within the destructor: 0 if both waits answered as expected,
                // 3 if not. The 4 returned below would show that the destructor never got here.
                _exit(signalled == WAIT_OBJECT_0 && idle == WAIT_TIMEOUT ? 0 : 3);
            }
        };
        static WaitsAtExit waits;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists
        return 4;  // exit() destroys thread-local objects, then static ones
    });
    EXPECT_EQ(status, 0);
}
