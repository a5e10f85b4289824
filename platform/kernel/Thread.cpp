/*
 * Runs each created thread detached and represents it by a waitable object that the handle and the
 * running thread share. When the start routine returns, its result is stored in the object and the
 * object becomes signalled, which wakes the waits on it. Thread ids come from one counter, whether
 * a thread was made here or asks for its id first.
 */
#include "platform/kernel/Thread.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/ProcessId.h"

namespace platform {
namespace {

std::atomic<DWORD> g_nextThreadId{1000};
// 0 means that this thread has no id yet; the counter starts at 1000.
thread_local DWORD t_threadId = 0;

class ThreadObject : public WaitableObject {
public:
    explicit ThreadObject(DWORD id) : m_id(id) {}
    DWORD Id() const { return m_id; }
    DWORD ExitCode() const { return m_exitCode.load(); }
    // The exit code is stored before the object is signalled, so a waiter that wakes reads the
    // final value and not STILL_ACTIVE.
    void Finish(DWORD exitCode) {
        std::lock_guard guard(DispatcherLock());
        m_exitCode = exitCode;
        SetSignalledLocked(true);
    }

private:
    const DWORD m_id;
    std::atomic<DWORD> m_exitCode{STILL_ACTIVE};  // written under the dispatcher lock; read without it
};

}  // namespace
}  // namespace platform

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (start == nullptr || (creationFlags & CREATE_SUSPENDED) != 0) {
        SetLastError(start == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const DWORD id = platform::g_nextThreadId.fetch_add(1);
    auto object = std::make_shared<platform::ThreadObject>(id);
    try {
        // The thread keeps its own reference to the object: closing every handle while it
        // runs must not free what it writes its exit code into.
        std::thread([object, start, parameter, id] {
            // Set before the start routine runs, so GetCurrentThreadId inside it agrees with the
            // id given to the creator.
            platform::t_threadId = id;
            object->Finish(start(parameter));
        }).detach();
    } catch (const std::system_error& e) {
        platform::SetLastErrorFromErrno(e.code().value());
        return nullptr;
    }
    if (threadId != nullptr) *threadId = id;
    return platform::InsertHandle(std::move(object));
}

// Does not wait: a running thread yields STILL_ACTIVE, 259, and so does one that returned 259.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = platform::LookupHandleAs<platform::ThreadObject>(thread);
    if (!object || exitCode == nullptr) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
    auto object = platform::LookupHandleAs<platform::ThreadObject>(thread);
    return object ? object->Id() : 0;
}

DWORD platform::NewThreadId() { return g_nextThreadId.fetch_add(1); }

// Threads not started by CreateThread, the main one included, get their id on the first call and
// keep it.
DWORD GetCurrentThreadId() {
    if (platform::t_threadId == 0) platform::t_threadId = platform::g_nextThreadId.fetch_add(1);
    return platform::t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(platform::CurrentProcessId()); }

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause() returns after a signal handler has run, hence the loop.
        for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL SwitchToThread() { return sched_yield() == 0; }
