// Wrappers::CThreadBase: a worker thread that runs the virtual Run and is stopped
// through its stop event.
//
// Stop sets the stop event and waits up to the stop time-out, answering the messages that
// other threads send to the stopping thread meanwhile (the worker may send to its windows on
// its way out). A thread cannot be killed
// safely here, so one that ignores the stop is abandoned instead: it keeps running on
// its own, its exit code is recorded as 5, and the failure is logged. The owner must
// not free anything such a thread still uses; the stop event's handle is safe, since a
// closed handle only makes the thread's waits fail.
//
// The music library server has its own util::CThreadBase (didi2mp3/razazaza/ThreadBase.h):
// a manual-reset stop event, a stop in its destructor, and no time limit on the wait. This
// one is for the main program's workers: a thread stuck in a web call must not hang the exit.
#pragma once

#include "jovixserv/common/EventHandle.h"
#include "platform/kernel/Thread.h"

namespace Wrappers {

class CThreadBase {
public:
    static constexpr DWORD kAbandonedExitCode = 5;

    explicit CThreadBase(DWORD stopTimeoutMs);
    // Closes the stop event; does not stop the thread (owners call Stop first).
    virtual ~CThreadBase();
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // Starts the thread; false when it could not be created.
    bool Start();
    // Stops the thread (see above). Does nothing when no thread runs.
    void Stop();
    HANDLE GetStopEvent() const { return m_stopEvent.GetHandle(); }
    DWORD GetThreadId() const { return m_threadId; }
    // The exit code of the thread last stopped (STILL_ACTIVE before any Stop).
    DWORD GetExitCode() const { return m_exitCode; }

protected:
    // The thread body; its result is the thread's exit code.
    virtual DWORD Run() = 0;

private:
    static DWORD WINAPI ThreadProc(LPVOID self);

    // The owner's thread alone (Start and Stop); the worker never touches them.
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    // Set by the constructor, constant after.
    CEventHandle m_stopEvent;
    DWORD m_stopTimeout;
    DWORD m_exitCode = STILL_ACTIVE;  // the owner's thread alone
};

}  // namespace Wrappers
