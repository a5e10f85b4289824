#include "jovixserv/engine/tools/ToolWorker.h"

#include "platform/kernel/Wait.h"
#include "platform/user/ServingWait.h"

CToolWorker::CToolWorker(std::function<void()> work)
    : m_thread([this, work = std::move(work)] {
          work();
          m_done.Set();
      }) {}

CToolWorker::~CToolWorker() { WaitServing(); }

bool CToolWorker::IsDone() const { return WaitForSingleObject(m_done.GetHandle(), 0) == WAIT_OBJECT_0; }

void CToolWorker::WaitServing() {
    if (!m_thread.joinable()) return;
    // The work cannot be left halfway: a WM_QUIT waits in the queue until it has ended.
    const HANDLE done = m_done.GetHandle();
    platform::WaitServingMessages(std::span<const HANDLE>(&done, 1), INFINITE,
                                  platform::KeepWaitingAfterQuit());
    m_thread.join();
}
