#include "jovixserv/engine/tools/ToolWorker.h"

#include "platform/kernel/Wait.h"
#include "platform/user/User.h"

CToolWorker::CToolWorker(std::function<void()> work)
    : m_thread([this, work = std::move(work)] {
          work();
          m_done.Set();
      }) {}

CToolWorker::~CToolWorker() { WaitServing(); }

bool CToolWorker::IsDone() const { return WaitForSingleObject(m_done.GetHandle(), 0) == WAIT_OBJECT_0; }

void CToolWorker::WaitServing() {
    if (!m_thread.joinable()) return;
    const HANDLE done = m_done.GetHandle();
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    m_thread.join();
}
