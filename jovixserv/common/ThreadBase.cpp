#include "jovixserv/common/ThreadBase.h"

#include "jovixserv/common/TracePoint.h"
#include "platform/user/ServingWait.h"

namespace Wrappers {

CThreadBase::CThreadBase(DWORD stopTimeoutMs)
    : m_stopEvent(nullptr, FALSE, FALSE, nullptr), m_stopTimeout(stopTimeoutMs) {}

CThreadBase::~CThreadBase() {
    if (m_thread != nullptr) CloseHandle(m_thread);
}

DWORD WINAPI CThreadBase::ThreadProc(LPVOID self) { return static_cast<CThreadBase*>(self)->Run(); }

bool CThreadBase::Start() {
    if (m_thread != nullptr) return false;
    m_thread = CreateThread(nullptr, 0, &CThreadBase::ThreadProc, this, 0, &m_threadId);
    return m_thread != nullptr;
}

void CThreadBase::Stop() {
    if (m_thread == nullptr) return;
    m_stopEvent.Set();
    // Messages other threads send here are answered meanwhile: on its way out the worker may
    // send to the windows of this thread (the program's activation left with a closed message
    // box), and the two must not wait for each other. Posted messages stay queued.
    const platform::ServedWait wait =
        platform::WaitAnsweringSentMessages(std::span<const HANDLE>(&m_thread, 1), m_stopTimeout);
    if (wait.end == platform::ServedWaitEnd::Signalled) {
        GetExitCodeThread(m_thread, &m_exitCode);
    } else {
        m_exitCode = kAbandonedExitCode;
        LogError(TRACE_POINT(), HRESULT_FROM_WIN32(WAIT_TIMEOUT),
                 L"Thread %u did not stop within %u ms and was abandoned", m_threadId, m_stopTimeout);
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
}

}  // namespace Wrappers
