// CAMThread: a worker thread that takes requests from its owner. The owner sends a request
// with CallWorker and waits for the worker's Reply; the worker reads requests with
// GetRequest (waiting) or CheckRequest (not waiting).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/HResult.h"

class CAMThread {
public:
    CAMThread() = default;
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread; FALSE when it already runs.
    BOOL Create();
    BOOL ThreadExists() const { return m_thread.joinable(); }
    // Sends a request and waits for the worker's reply.
    DWORD CallWorker(DWORD request);
    // Waits for the thread to end.
    void Close();

    // Worker side.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* request);
    void Reply(DWORD result);
    // Waits up to `milliseconds` for a request; TRUE with the request when one came.
    BOOL WaitRequest(DWORD milliseconds, DWORD* request);

protected:
    virtual DWORD ThreadProc() = 0;

private:
    std::thread m_thread;  // started (under m_lock) and joined by the owner's calls, never by the worker's
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::mutex m_callLock;  // one caller at a time
    // Guarded by m_lock.
    bool m_requestPending = false;
    DWORD m_request = 0;
    bool m_replied = false;
    DWORD m_reply = 0;
};
