#include "jovixserv/common/ThreadBase.h"

#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Time.h"
#include "platform/user/User.h"

namespace {

// Waits up to `timeoutMs` for `thread` to end, answering the messages other threads send to
// this one meanwhile: a worker that waits for messages also serves the display, and on its way
// out it may send to the windows of the thread that stops it (the program's activation left
// with a closed message box), which must not wait for each other. Posted messages stay queued.
DWORD WaitAnsweringSends(HANDLE thread, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
        if (wait != WAIT_OBJECT_0 + 1) return wait;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // answers what was sent, takes nothing
    }
}

}  // namespace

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
    const DWORD wait = WaitAnsweringSends(m_thread, m_stopTimeout);
    if (wait == WAIT_OBJECT_0) {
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
