// CDidiEditorAppModule: the editor server's module. It counts the locks that keep the
// process alive (each live ProxyEditor object, each LockServer lock of the class object,
// each open editor window), runs the shutdown monitor, publishes and revokes the class
// object, runs the server's message loop and opens and closes the editor windows of Edit
// and EndEdit.
//
// Lifetime: when the count falls to 0 the monitor waits the shutdown time-out (5000 ms);
// with no lock taken or released meanwhile it asks the main thread to end, which does so
// only if the count is still 0 there. Closing the last editor window ends the loop at once
// (exit code 1), also while a client still holds its object; when that window held the
// last lock, the time-out and the pause after revoking the class object are both 0.
// Before the loop ends the class object is revoked: a create request or an Edit that
// comes later gets CO_E_SERVER_STOPPING, and the client's activation starts a new server.
//
// Everything but the lock count and the monitor lives on the server's main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/user/User.h"

class CMainFrame;
class CProxy_IProxyEditorEvents;

class CDidiEditorAppModule {
public:
    static constexpr DWORD kShutdownTimeout = 5000;
    static constexpr DWORD kShutdownPause = 1000;
    // The thread message by which the monitor asks the main thread to end.
    static constexpr UINT WM_SHUTDOWN_DUE = WM_APP + 0x2E0;
    // The thread message by which a request from outside (a signal) asks the server to end:
    // its windows are closing as their close boxes close them; the loop ends with the last
    // (exit code 1), or at once when none is open (exit code 0).
    static constexpr UINT WM_QUIT_REQUESTED = WM_APP + 0x2E1;

    // Waits up to `milliseconds` (or INFINITE) for the monitor's event: WAIT_OBJECT_0 when
    // it was set, WAIT_TIMEOUT otherwise. By default WaitForSingleObject.
    using TimedWait = std::function<DWORD(HANDLE event, DWORD milliseconds)>;
    // The pause after the class object is revoked. By default it keeps serving messages
    // (calls still arriving are answered, not left waiting) until the time has passed.
    using Pause = std::function<void(DWORD milliseconds)>;
    // Makes the frame of an edit (a CMainFrame by default).
    using FrameMaker = std::function<std::unique_ptr<CMainFrame>()>;

    CDidiEditorAppModule();
    ~CDidiEditorAppModule();
    CDidiEditorAppModule(const CDidiEditorAppModule&) = delete;
    CDidiEditorAppModule& operator=(const CDidiEditorAppModule&) = delete;

    // Before StartMonitor and RunServer.
    void SetWaits(TimedWait wait, Pause pause);
    void SetFrameMaker(FrameMaker maker) { m_makeFrame = std::move(maker); }

    // The lock count; each returns the count after the change.
    LONG Lock();
    LONG Unlock();
    LONG GetLockCount() const { return m_locks.load(); }
    DWORD ShutdownTimeout() const { return m_timeout.load(); }
    DWORD PauseTime() const { return m_pause.load(); }
    void SetTimeouts(DWORD shutdownTimeout, DWORD pause);

    // Starts the monitor thread, which posts WM_SHUTDOWN_DUE to `mainThread`. It is armed at
    // once: a server that no client ever uses ends after the time-out too.
    bool StartMonitor(DWORD mainThread);
    void StopMonitor();

    // Registers ProxyEditor's class object for other processes (suspended, then resumed).
    HRESULT RegisterClassObjects();
    // Revokes it and refuses new objects and edits from then on.
    void BeginStop();
    bool Stopping() const { return m_stopping; }
    // The main thread's handling of WM_SHUTDOWN_DUE: ends the loop (exit code 0) when the
    // count is still 0.
    void OnShutdownDue();
    // The main thread's handling of WM_QUIT_REQUESTED: no new object or edit from here on;
    // the loop ends now when no editor window is open, else when the last one has closed.
    void OnQuitRequested();

    // The server's message loop on the main thread; its exit code (1: the last editor
    // window closed, 0: the monitor ended it).
    int RunMessageLoop();
    // Server mode as a whole: monitor, class object, loop, revoking, pause. The loop's code.
    int RunServer();

    // Edit: opens a window on the track, which fires its events through `events` and keeps
    // a reference to `owner` (the ProxyEditor object) until it is destroyed, and makes it
    // the current frame. E_FAIL when no window could be created, CO_E_SERVER_STOPPING
    // once the server is ending.
    HRESULT StartEdit(BSTR mp3File, BSTR guid, BSTR xmlContent, CProxy_IProxyEditorEvents* events, IUnknown* owner);
    // EndEdit: closes the current frame (its OnEditFinished arrives before this returns);
    // nothing without one. A frame running a modal dialog closes when the dialog ends.
    void StopEdit();
    CMainFrame* CurrentFrame() const { return m_current; }
    std::size_t OpenFrames() const { return m_frames.size(); }

private:
    struct OpenFrame {
        CMainFrame* frame;  // deletes itself after its window's last message
        CComPtr<IUnknown> owner;
        DWORD thread;
    };

    void MonitorThread();
    void OnFrameDestroyed(CMainFrame& frame);

    // Atomic: the monitor thread and the threads that lock the server read them.
    std::atomic<LONG> m_locks{0};
    std::atomic<DWORD> m_timeout{kShutdownTimeout};
    std::atomic<DWORD> m_pause{kShutdownPause};
    std::atomic<bool> m_activity{false};

    // Set by the constructor (tests replace them before the monitor starts), constant after.
    TimedWait m_wait;
    Pause m_pauseFor;
    FrameMaker m_makeFrame;

    HANDLE m_shutdownEvent = nullptr;  // made by the constructor; auto-reset; closed by the destructor
    std::thread m_monitor;             // the main thread alone (started and joined there)
    std::atomic<bool> m_monitorStop{false};  // atomic
    DWORD m_mainThread = 0;            // set before the monitor starts, constant while it runs

    // The main thread alone, from here on.
    DWORD m_cookie = 0;
    bool m_stopping = false;
    std::vector<OpenFrame> m_frames;
    CMainFrame* m_current = nullptr;
};
