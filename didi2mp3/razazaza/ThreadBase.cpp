/*
 * Runs a derived class's Run on one worker thread at a time and ends it by flag and event. The
 * owner may start a new thread once Stop has closed the old handle.
 */
#include "didi2mp3/razazaza/ThreadBase.h"

#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"

namespace util {

CThreadBase::CThreadBase(DWORD stopTimeoutMs)
    : m_stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_stopTimeout(stopTimeoutMs) {}

CThreadBase::~CThreadBase() {
    Stop();
    if (m_stopEvent) CloseHandle(m_stopEvent);
}

DWORD WINAPI CThreadBase::ThreadProc(LPVOID self) { return static_cast<CThreadBase*>(self)->Run(); }

bool CThreadBase::StartThread() {
    if (m_thread != nullptr || m_stopEvent == nullptr) return false;
    m_stopping = false;
    // The event is manual-reset, so after an earlier Stop it would still be set and the new
    // thread's waits on it would return at once.
    ResetEvent(m_stopEvent);
    m_thread = CreateThread(nullptr, 0, &CThreadBase::ThreadProc, this, 0, &m_threadId);
    return m_thread != nullptr;
}

void CThreadBase::Stop() {
    if (m_thread == nullptr) return;
    // Set before the event, so a thread woken by the event already reads Stopping as true.
    m_stopping = true;
    SetEvent(m_stopEvent);
    if (WaitForSingleObject(m_thread, m_stopTimeout) != WAIT_OBJECT_0) {
        LogError(TRACE_POINT(), HRESULT_FROM_WIN32(WAIT_TIMEOUT), L"Worker %u did not stop within %u ms", m_threadId,
                 m_stopTimeout);
        WaitForSingleObject(m_thread, INFINITE);
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
}

}  // namespace util
