/*
 * Passes one request at a time from a calling thread to a worker thread and brings one reply back,
 * using two flags guarded by m_lock. CallWorker sets the pending flag and sleeps; the worker
 * clears it by taking the request, and wakes the caller with Reply. Both sides wait on the same
 * condition variable, so each wait tests its own flag.
 */
#include "platform/dshow/AMThread.h"

#include <chrono>

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
    std::lock_guard guard(m_lock);
    if (m_thread.joinable()) return FALSE;
    m_thread = std::thread([this] { ThreadProc(); });
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD request) {
    if (!m_thread.joinable()) return static_cast<DWORD>(E_FAIL);
    std::lock_guard call(m_callLock);
    std::unique_lock guard(m_lock);
    m_request = request;
    m_requestPending = true;
    // Clears the answer to the preceding call, which would otherwise end the wait below at once.
    m_replied = false;
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_replied; });
    return m_reply;
}

void CAMThread::Close() {
    if (m_thread.joinable()) {
        // A thread cannot join itself, so a Close that comes from the worker detaches instead.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
}

DWORD CAMThread::GetRequest() {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_requestPending; });
    m_requestPending = false;
    return m_request;
}

BOOL CAMThread::CheckRequest(DWORD* request) {
    std::lock_guard guard(m_lock);
    if (!m_requestPending) return FALSE;
    m_requestPending = false;
    if (request != nullptr) *request = m_request;
    return TRUE;
}

BOOL CAMThread::WaitRequest(DWORD milliseconds, DWORD* request) {
    std::unique_lock guard(m_lock);
    if (!m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_requestPending; }))
        return FALSE;
    m_requestPending = false;
    if (request != nullptr) *request = m_request;
    return TRUE;
}

void CAMThread::Reply(DWORD result) {
    std::lock_guard guard(m_lock);
    m_reply = result;
    m_replied = true;
    m_changed.notify_all();
}
