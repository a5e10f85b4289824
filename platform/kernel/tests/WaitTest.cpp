/*
 * Exercises events and the wait calls: reset modes, waits for one object, for any or for all,
 * time-outs, closed handles, named events and an extra file descriptor in a wait. Most checks use
 * a time-out of 0 to probe an object's state. Such a probe is not neutral, because a successful
 * wait on an auto-reset event consumes its signal, so the order of the checks matters.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/Kernel.h"

namespace {
// Owns one handle and closes it at the end of the scope, also when a failed ASSERT returns early.
// The conversion lets it be passed straight to the calls.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE value) : h(value) {}
    ~Handle() { CloseHandle(h); }
    operator HANDLE() const { return h; }
};
}  // namespace

TEST(Event, AutoResetReleasesOneWaitManualResetStays) {
    Handle autoEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    Handle manualEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    // The event is created signalled; this wait takes the signal, so the next one times out.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    ResetEvent(manualEvent);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);
}

TEST(Event, OneSetWakesExactlyOneOfManyAutoResetWaiters) {
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // The three threads that are not woken leave through the 300 ms time-out, so the joins
            // below finish.
            if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0) ++woken;
        });
    // Gives the four threads time to block, so that SetEvent meets real waiters.
    Sleep(50);
    SetEvent(event);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(Wait, AnyReturnsLowestSignalledIndexAllNeedsEveryObject) {
    Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    Handle c(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE both[] = {a, b, c};
    // a is not signalled, so b at index 1 is the lowest match. Only b is reset; c keeps its
    // signal.
    EXPECT_EQ(WaitForMultipleObjects(3, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    // b is consumed; a wait for all must not take c alone.
    EXPECT_EQ(WaitForMultipleObjects(3, both, TRUE, 20), WAIT_TIMEOUT);
    // Proves that the failed wait for all left c signalled, and consumes it, so all three events
    // are unsignalled before they are set again.
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
    SetEvent(a), SetEvent(b), SetEvent(c);
    EXPECT_EQ(WaitForMultipleObjects(3, both, TRUE, 0), WAIT_OBJECT_0);
    // The successful wait for all consumed all three signals.
    EXPECT_EQ(WaitForMultipleObjects(3, both, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Wait, WaitAllCompletesWhenTheLastObjectArrivesLater) {
    // Manual reset, so a stays signalled while the wait goes on for b.
    Handle a(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::thread setter([&] {
        Sleep(30);
        SetEvent(b);
    });
    HANDLE both[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    setter.join();
}

TEST(Wait, TimeOutIsNotShort) {
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 50u);
}

TEST(Wait, InvalidAndClosedHandlesFail) {
    HANDLE h = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(h));
    // A new object never gets the old handle's value.
    Handle fresh(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    EXPECT_NE(static_cast<HANDLE>(fresh), h);
}

TEST(Wait, ExtraSourceWakesTheWait) {
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const int fd = eventfd(0, EFD_CLOEXEC);
    std::thread poster([&] {
        Sleep(20);
        const uint64_t one = 1;
        // An eventfd takes 8-byte writes; a count above zero makes it readable, which is what
        // POLLIN waits for.
        ASSERT_EQ(write(fd, &one, sizeof one), 8);
    });
    HANDLE h = event;
    platform::WaitSource source{fd, POLLIN};
    // Sources are numbered after the handles: with one handle at index 0, the first source is
    // index 1. The event is never set, so only the descriptor can end this wait.
    EXPECT_EQ(platform::WaitForObjectsEx({&h, 1}, false, 5000, {&source, 1}), WAIT_OBJECT_0 + 1);
    // Join before closing, so that the thread never writes to a closed descriptor.
    poster.join();
    close(fd);
}

TEST(Event, NamedEventsAreSharedWithinTheProcess) {
    Handle first(CreateEventW(nullptr, TRUE, FALSE, L"test-named-event"));
    // Creating a new name must reset the error to success; callers tell a new event from an
    // existing one by this value alone.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Handle second(CreateEventW(nullptr, TRUE, FALSE, L"test-named-event"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(first);
    // Two handles, one object: a signal set through the first is seen through the second.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    Handle opened(OpenEventW(SYNCHRONIZE, FALSE, L"test-named-event"));
    EXPECT_NE(static_cast<HANDLE>(opened), nullptr);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"no-such-event"), nullptr);
}
