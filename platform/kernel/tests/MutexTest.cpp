// Mutexes: ownership by thread, recursion, and named mutexes between real processes,
// including owners that end without releasing (threads that return, processes killed).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "testing/ForkedChild.h"

namespace {

// Closes the handle at the end of the scope, also when an ASSERT leaves a test early. Null is
// skipped, so a test may close the handle itself and then set h to null to stop a second close.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE value) : h(value) {}
    ~Handle() {
        if (h != nullptr) CloseHandle(h);
    }
    operator HANDLE() const { return h; }
};

using Child = testing_support::ForkedChild;

constexpr DWORD kLong = 20000;  // a wait that must end long before this; never reached when all is well

}  // namespace

// Runs the same steps on an unnamed and a named mutex, which must behave alike. The hold is
// counted: two takes by this thread need two releases, and the mutex stays closed to other threads
// until the second.
TEST(Mutex, BelongsToOneThreadWhichMayTakeItAgain) {
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"Recursive"}) {
        SCOPED_TRACE(name == nullptr ? "unnamed" : "named");
        Handle mutex(CreateMutexW(nullptr, FALSE, name));
        ASSERT_NE(mutex.h, nullptr);
        EXPECT_FALSE(ReleaseMutex(mutex)) << "nobody holds it";
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

        // The other thread uses the very same handle, so a refusal here shows that ownership goes
        // with the thread and not with the handle.
        std::thread other([&] {
            EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            EXPECT_FALSE(ReleaseMutex(mutex));
            EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
        });
        other.join();

        EXPECT_TRUE(ReleaseMutex(mutex));
        // One of the two takes is still open. The probe needs a thread of its own, since a wait by
        // the owner would simply succeed and add a take.
        std::thread stillHeld([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT)); });
        stillHeld.join();
        EXPECT_TRUE(ReleaseMutex(mutex)) << "one release per take";
        EXPECT_FALSE(ReleaseMutex(mutex));

        // It must release before it returns; ending while holding the mutex would abandon it.
        std::thread next([&] {
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseMutex(mutex));
        });
        next.join();
    }
}

// Covers two ways a mutex changes hands between threads: a plain release, which gives the waiter
// WAIT_OBJECT_0, and the end of the owning thread, which gives the next taker WAIT_ABANDONED_0.
TEST(Mutex, AWaitingThreadGetsItWhenTheOwnerReleasesOrEnds) {
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"Threads"}) {
        SCOPED_TRACE(name == nullptr ? "unnamed" : "named");
        Handle mutex(CreateMutexW(nullptr, TRUE, name));
        ASSERT_NE(mutex.h, nullptr);
        // Written by the waiter and read only after join(), which orders the two accesses, so it
        // need not be atomic.
        DWORD waited = 0;
        std::thread waiter([&] {
            waited = WaitForSingleObject(mutex, kLong);
            if (waited == WAIT_OBJECT_0) ReleaseMutex(mutex);
        });
        Sleep(20);  // usually asleep by now; the result is the same either way
        EXPECT_TRUE(ReleaseMutex(mutex));
        waiter.join();
        EXPECT_EQ(waited, WAIT_OBJECT_0);

        // A thread that ends while it holds the mutex abandons it.
        std::atomic<bool> taken{false};
        // Takes the mutex twice and returns without releasing. The count of two matters below,
        // where the next owner must be able to release just once.
        std::thread owner([&] {
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            taken = true;
        });
        owner.join();
        ASSERT_TRUE(taken);
        EXPECT_EQ(WaitForSingleObject(mutex, kLong), WAIT_ABANDONED_0);
        EXPECT_TRUE(ReleaseMutex(mutex)) << "an abandoned mutex is owned by the thread that got it";
        EXPECT_FALSE(ReleaseMutex(mutex)) << "with a count of one, whatever the ended owner's count was";
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned only once";
        EXPECT_TRUE(ReleaseMutex(mutex));
    }
}

// An abandoned mutex in a wait for several objects is reported as WAIT_ABANDONED_0 plus its index
// in the array. The arrays put it at index 0 and then at index 2, so a result that ignored the
// position would fail.
TEST(Mutex, WaitsForSeveralObjectsReportTheAbandonedIndex) {
    // Manual reset and signalled from the start, so waits do not use it up; it stays ready until
    // ResetEvent below.
    Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    Handle free(CreateMutexW(nullptr, FALSE, L"Free"));
    Handle left(CreateMutexW(nullptr, FALSE, nullptr));
    // The thread ends holding the mutex, and join() makes sure that it has ended before the wait
    // that must see it abandoned.
    std::thread owner([&] { WaitForSingleObject(left, 0); });
    owner.join();
    // Both objects are ready, and the wait reports the lowest ready index, here that of the
    // abandoned mutex.
    const HANDLE any[] = {left, event};
    EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 0), WAIT_ABANDONED_0 + 0);
    EXPECT_TRUE(ReleaseMutex(left));

    // The wait above used up the abandoned state, so the mutex has to be abandoned afresh for the
    // wait for all.
    std::thread again([&] { WaitForSingleObject(left, 0); });
    again.join();
    const HANDLE all[] = {event, free, left};
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_ABANDONED_0 + 2);
    EXPECT_TRUE(ReleaseMutex(free)) << "a wait for all takes every mutex";
    EXPECT_TRUE(ReleaseMutex(left));

    // A wait for all that cannot be satisfied takes nothing.
    ResetEvent(event);
    // Both mutexes are free and only the event holds the wait back. The failed releases that
    // follow show that neither mutex was taken along the way.
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(free));
    EXPECT_FALSE(ReleaseMutex(left));
}

TEST(Mutex, NamesAreSharedWithinTheUsersNamespace) {
    // A stale error is set first, so that ERROR_SUCCESS below can only come from CreateMutexW
    // clearing it for a newly made mutex.
    SetLastError(ERROR_INVALID_DATA);
    Handle first(CreateMutexW(nullptr, TRUE, L"Dezodu.exe"));
    ASSERT_NE(first.h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Handle second(CreateMutexA(nullptr, TRUE, "Global\\Dezodu.exe"));
    ASSERT_NE(second.h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "the same mutex; the initial owner is ignored";
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "held through the first handle";
    });
    other.join();
    Handle opened(OpenMutexW(SYNCHRONIZE, FALSE, L"Dezodu.exe"));
    EXPECT_NE(opened.h, nullptr);

    // These two calls are expected to give null, so no Handle is needed to close the result.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Nobody"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A name with a path in it is refused as invalid, rather than looked up and reported as not
    // found.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"../escape"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_TRUE(ReleaseMutex(first));
}

// Plays three starts of a program one after another: while the first holds the mutex, after it has
// released it but still has its handle open, and after that handle is closed. GetLastError tells
// whether the name existed, the wait tells whether the mutex was free.
TEST(Mutex, ASecondInstanceCannotTakeTheMutexOfTheFirst) {
    // Start-up's check: create the mutex not owned and wait for it half a second.
    Handle mutex(CreateMutexW(nullptr, FALSE, L"Dezodu.exe"));
    ASSERT_EQ(WaitForSingleObject(mutex, 500), WAIT_OBJECT_0);
    // Runs in the child process and sends two values, the error of the create and then the result
    // of the wait; the Read calls below must follow that order. The error is read straight after
    // CreateMutexW, before another call can change it.
    const auto secondInstance = [](int, int out) {
        HANDLE h = CreateMutexW(nullptr, FALSE, L"Dezodu.exe");
        Child::WriteValue(out, GetLastError());
        if (h == nullptr) return 1;
        const DWORD result = WaitForSingleObject(h, 500);
        Child::WriteValue(out, result);
        if (result == WAIT_OBJECT_0) ReleaseMutex(h);
        CloseHandle(h);
        return 0;
    };
    {
        Child second(secondInstance);
        EXPECT_EQ(second.Read(), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(second.Read(), WAIT_TIMEOUT);
        EXPECT_EQ(second.Join(), 0);
    }
    EXPECT_TRUE(ReleaseMutex(mutex));
    {
        Child second(secondInstance);
        EXPECT_EQ(second.Read(), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(second.Read(), WAIT_OBJECT_0) << "released by the first";
        EXPECT_EQ(second.Join(), 0);
    }
    // Closed by hand to drop the last handle before the third start; the children's handles went
    // when they ended. Setting h to null keeps the destructor from closing it again.
    CloseHandle(mutex.h);
    mutex.h = nullptr;
    {
        Child third(secondInstance);
        EXPECT_EQ(third.Read(), ERROR_SUCCESS) << "the name went with its last handle";
        EXPECT_EQ(third.Read(), WAIT_OBJECT_0);
        EXPECT_EQ(third.Join(), 0);
    }
}

// The pipe values set the order: the owner reports that it holds the mutex, the parent sees its
// probe time out, and only then does the parent's message let the owner go on to release.
TEST(Mutex, AProcessWaitingForAnotherGetsItOnRelease) {
    Handle mutex(CreateMutexW(nullptr, FALSE, L"Handover"));
    Child owner([](int in, int out) {
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"Handover");
        if (h == nullptr || WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return 1;
        Child::WriteValue(out, 1);
        Child::ReadValue(in);
        // The delay only makes the sleeping case likely. If the release came first, the parent's
        // wait would still give WAIT_OBJECT_0.
        usleep(50000);  // the parent is asleep in its wait by now, usually
        return ReleaseMutex(h) ? 0 : 2;
    });
    ASSERT_EQ(owner.Read(), 1u);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    owner.Write(1);
    EXPECT_EQ(WaitForSingleObject(mutex, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(owner.Join(), 0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Mutex, AnOwnerKilledWhileOthersWaitHandsItOnAsAbandoned) {
    Handle mutex(CreateMutexW(nullptr, FALSE, L"Killed"));
    Child owner([](int, int out) {
        // The parent already made this mutex, so the TRUE for initial ownership has no effect and
        // the wait below is what really takes it.
        HANDLE h = CreateMutexW(nullptr, TRUE, L"Killed");
        if (h == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return 2;
        Child::WriteValue(out, 1);
        pause();  // killed holding it
        return 0;
    });
    ASSERT_EQ(owner.Read(), 1u);
    // Two other processes wait for it: exactly one gets it abandoned, the other after it.
    const auto waiter = [](int in, int out) {
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"Killed");
        if (h == nullptr) return 1;
        Child::WriteValue(out, 0);  // about to wait
        const DWORD result = WaitForSingleObject(h, kLong);
        Child::WriteValue(out, result);
        Child::ReadValue(in);
        return ReleaseMutex(h) ? 0 : 2;
    };
    Child first(waiter);
    Child second(waiter);
    ASSERT_EQ(first.Read(), 0u);
    ASSERT_EQ(second.Read(), 0u);
    usleep(50000);  // both are asleep in their waits by now, usually
    owner.Kill();

    // poll returns the number of pipes with something to read. The winner cannot release yet, so a
    // second ready pipe would mean that two processes got the mutex.
    pollfd fds[] = {{first.In(), POLLIN, 0}, {second.In(), POLLIN, 0}};
    ASSERT_EQ(poll(fds, 2, static_cast<int>(kLong)), 1) << "one waiter only gets it";
    // Either waiter may be the one that gets it, so the roles are taken from the pipe that is
    // ready and not from the starting order.
    Child& winner = (fds[0].revents & POLLIN) != 0 ? first : second;
    Child& other = &winner == &first ? second : first;
    EXPECT_EQ(winner.Read(), WAIT_ABANDONED_0);
    // Lets the winner release. That is an ordinary release, so the second waiter must not see the
    // abandoned state again.
    winner.Write(1);
    EXPECT_EQ(other.Read(), WAIT_OBJECT_0) << "released normally by the winner";
    other.Write(1);
    EXPECT_EQ(winner.Join(), 0);
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

// Nobody is waiting when the owner dies, so the abandoned state has to be kept for a later wait.
// The parent's open handle keeps the named mutex in being meanwhile.
TEST(Mutex, AnOwnerThatDiedBeforeAnyoneWaitedLeavesItAbandoned) {
    Handle mutex(CreateMutexW(nullptr, FALSE, L"Left"));
    Child owner([](int, int out) {
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"Left");
        if (h == nullptr || WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return 1;
        Child::WriteValue(out, 1);
        pause();
        return 0;
    });
    ASSERT_EQ(owner.Read(), 1u);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    owner.Kill();
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // A child that exits normally with the mutex held abandons it too.
    Child exits([](int, int) {
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"Left");
        return h != nullptr && WaitForSingleObject(h, 0) == WAIT_OBJECT_0 ? 0 : 1;
    });
    EXPECT_EQ(exits.Join(), 0);
    EXPECT_EQ(WaitForSingleObject(mutex, kLong), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The abandoned state was reported once and the mutex released since, so this take is an
    // ordinary one.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Mutex, AForkedChildCannotLetGoOfItsParentsHold) {
    Handle mutex(CreateMutexW(nullptr, TRUE, L"Parent"));
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    Child child([&](int, int) {
        // The parent's handle, copied by fork: releasing, closing and ending do not reach the parent.
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        exit(0);  // runs the ending thread's clean-up too
        return 0;
    });
    EXPECT_EQ(child.Join(), 0);
    // Opening by name shows that the child's close did not remove the mutex, and the wait on
    // another thread shows that it is still held. The parent's own thread could not show that, as
    // it would just take it again.
    Handle other(OpenMutexW(SYNCHRONIZE, FALSE, L"Parent"));
    std::thread look([&] { EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT)); });
    look.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
}

// A handle value means something only in the process that made it. The owner sends its value as a
// number, and DuplicateHandle turns it into a handle of this process for the same mutex.
TEST(Mutex, AHandleOfAnotherProcessIsDuplicatedByName) {
    Child owner([](int in, int out) {
        HANDLE h = CreateMutexW(nullptr, TRUE, L"Duplicated");
        if (h == nullptr) return 1;
        Child::WriteValue(out, reinterpret_cast<uint64_t>(h));
        Child::ReadValue(in);
        return ReleaseMutex(h) ? 0 : 2;
    });
    const auto handle = reinterpret_cast<HANDLE>(owner.Read());
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE | SYNCHRONIZE, FALSE, static_cast<DWORD>(owner.Pid()));
    ASSERT_NE(process, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(process, handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(WaitForSingleObject(copy, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "held by the owner";
    // The owner blocks on its pipe until this write, so it is alive and holds the mutex through
    // the duplication and the probe.
    owner.Write(1);
    EXPECT_EQ(WaitForSingleObject(copy, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(owner.Join(), 0);
    EXPECT_TRUE(ReleaseMutex(copy));
    CloseHandle(copy);
    CloseHandle(process);
}
