// CToolWorker: one worker thread of the tool manager. The thread runs its work once and
// signals its end; the UI thread waits for that end while it keeps serving window
// messages (the work sends its results to the UI thread's windows and reaches the music
// library's engine, which lives there), then joins the thread.
#pragma once

#include <functional>
#include <thread>

#include "jovixserv/common/EventHandle.h"

class CToolWorker {
public:
    explicit CToolWorker(std::function<void()> work);
    // Waits as WaitServing does.
    ~CToolWorker();
    CToolWorker(const CToolWorker&) = delete;
    CToolWorker& operator=(const CToolWorker&) = delete;

    bool IsDone() const;
    // Serves the calling thread's messages until the work has ended, then joins it. A WM_QUIT
    // that comes meanwhile is in the queue again afterwards.
    void WaitServing();

private:
    Wrappers::CEventHandle m_done{nullptr, TRUE, FALSE, nullptr};
    std::thread m_thread;
};
