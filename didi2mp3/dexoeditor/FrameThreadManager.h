// CFrameThreadManager: the stand-alone editor's main thread. Each editor window runs on a
// thread of its own; the main thread opens the first, opens one more for every WM_USER
// posted to it (the frame's New Window command), and returns when the last has ended. At
// most 63 frame threads.
#pragma once

#include <functional>
#include <vector>

#include "platform/user/User.h"

class CFrameThreadManager {
public:
    static constexpr std::size_t kMaxThreads = 63;
    // The caption of the manager's message boxes.
    static constexpr wchar_t kCaption[] = L"DidiEditor";

    // Runs on a new frame thread: opens a frame shown with `showCommand` and runs its
    // message loop until it ends.
    using FrameThread = std::function<void(int showCommand)>;
    // Tells the user of a failure (by default a message box captioned "DidiEditor").
    using Alert = std::function<void(const wchar_t* text)>;

    CFrameThreadManager(FrameThread frameThread, int startupShow, Alert alert = {});
    ~CFrameThreadManager();
    CFrameThreadManager(const CFrameThreadManager&) = delete;
    CFrameThreadManager& operator=(const CFrameThreadManager&) = delete;

    // Opens the first frame thread and watches them; the number of frame threads after the
    // first was opened (1, or 0 when it could not be opened).
    int Run();
    // Opens one more frame thread, shown with `showCommand`; false (with an alert) at the limit
    // or when no thread could be made.
    bool AddThread(int showCommand);
    std::size_t ThreadCount() const { return m_threads.size(); }

    // The frame thread of the editor: a CMainFrame without a track or events.
    static void RunEditorFrame(int showCommand);
    // The program is asked to end (a signal): frames that show from now on close at once,
    // as the ones already shown are closed by whoever asked. Any thread.
    static void RequestEnd();

private:
    // Set by the constructor, constant after.
    FrameThread m_frameThread;
    int m_startupShow;
    Alert m_alert;
    std::vector<HANDLE> m_threads;  // the watching thread alone (Run and AddThread)
};
