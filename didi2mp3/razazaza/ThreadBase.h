// util::CThreadBase: the server's worker thread base. Its stop event is manual-reset
// (a stop is final); Stop sets it and waits for the thread, up to the stop time-out and
// then, with a log line, for as long as it takes: a thread is never killed and never
// left running over an object that is going away, so its body must watch the stop
// event (or the Stopping flag) in every wait. The destructor stops a running thread;
// a derived class whose Run uses its own members calls Stop in its own destructor.
//
// Unlike the main program's Wrappers::CThreadBase (jovixserv/common/ThreadBase.h), which
// abandons a thread that overstays its time-out, this base is for workers inside a plug-in:
// the module may be unloaded once its objects are gone, so no thread may outlive them.
#pragma once

#include <atomic>

#include "platform/kernel/Handle.h"
#include "platform/kernel/Thread.h"

namespace util {

class CThreadBase {
public:
    explicit CThreadBase(DWORD stopTimeoutMs);
    virtual ~CThreadBase();
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // Creates the thread; false when one runs already or it could not be created.
    bool StartThread();
    void Stop();
    // True from Stop on.
    bool Stopping() const { return m_stopping.load(); }
    const std::atomic<bool>& StoppingFlag() const { return m_stopping; }
    HANDLE StopEvent() const { return m_stopEvent; }

protected:
    virtual DWORD Run() = 0;

private:
    static DWORD WINAPI ThreadProc(LPVOID self);

    // The owner's thread alone (StartThread and Stop).
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    // Set by the constructor, constant after.
    HANDLE m_stopEvent = nullptr;
    DWORD m_stopTimeout;
    std::atomic<bool> m_stopping{false};  // atomic
};

}  // namespace util
