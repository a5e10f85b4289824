/*
 * Exercises threads, critical sections, interlocked operations, clocks and the module path through
 * the Win32-style calls. The thread tests pass a pointer to locals of the test as the thread
 * argument, so they wait for the thread before those locals go away. Events hold a thread at a
 * known point or report that it got there, and results are read after the wait.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/kernel/Kernel.h"

TEST(Thread, ExitCodeAndIdsAndSignalOnExit) {
    struct Shared {
        // Keeps the thread blocked until the test sets it, so STILL_ACTIVE and the 20 ms time-out
        // below do not depend on scheduling.
        HANDLE go;
        DWORD seenId = 0;
    } shared{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        s->seenId = GetCurrentThreadId();
        WaitForSingleObject(s->go, INFINITE);
        return 42;
    }, &shared, 0, &id);
    ASSERT_NE(t, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    SetEvent(shared.go);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "a thread stays signalled";
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    // Read without a lock: the thread has ended by now, so its write is complete.
    EXPECT_EQ(shared.seenId, id);
    EXPECT_EQ(GetThreadId(t), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(t);
    CloseHandle(shared.go);
}

TEST(Thread, ClosingTheHandleWhileRunningIsSafe) {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        Sleep(20);
        SetEvent(static_cast<HANDLE>(p));
        return 7;
    }, done, 0, nullptr);
    // The thread is most likely still asleep here. Closing the handle gives up access to the
    // thread but does not end it, which the event set afterwards proves.
    ASSERT_TRUE(CloseHandle(t));
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    CloseHandle(done);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Undoes one of the two entries. The section stays held by this thread, so the other thread's
    // attempt must fail.
    LeaveCriticalSection(&section);
    // Starts as TRUE, so the test passes only if the thread really ran and was refused.
    BOOL otherGotIt = TRUE;
    struct Args {
        CRITICAL_SECTION* s;
        BOOL* got;
    } args{&section, &otherGotIt};
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        *a->got = TryEnterCriticalSection(a->s);
        return 0;
    }, &args, 0, nullptr);
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

TEST(Interlocked, CountsAndCompares) {
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    // The comparand 4 does not match 5, so nothing is stored. The old value is returned whether or
    // not the exchange happens, so callers compare it with the comparand.
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedExchange(&v, 1), 9);
}

TEST(Time, CounterRunsInNanosecondsAndTicksFollow) {
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 1000000000);
    QueryPerformanceCounter(&a);
    const DWORD t0 = GetTickCount();
    Sleep(30);
    QueryPerformanceCounter(&b);
    // At one count per nanosecond, 30 ms are 30,000,000 counts.
    EXPECT_GE(b.QuadPart - a.QuadPart, 30000000);
    // The unsigned difference stays right even if the 32-bit tick count wraps between the
    // readings.
    EXPECT_GE(GetTickCount() - t0, 29u);
}

TEST(Module, ExecutablePathNamesThisTestProgram) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_NE(std::wstring(path).find(L"kernel_tests"), std::wstring::npos);
    wchar_t small[5];
    // Five elements hold four characters and the terminator. The call reports the 4 it copied, so
    // only the error code shows that the path was cut.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}
