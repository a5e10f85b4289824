#include "didi2mp3/dexoeditor/DidiEditorAppModule.h"

#include <algorithm>

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "didi2mp3/dexoeditor/MainFrame.h"
#include "didi2mp3/dexoeditor/ProxyEditorFactory.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/Activation.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/user/ServingWait.h"

namespace {

// Serves messages (and so the calls that still arrive) until `milliseconds` have passed; a
// WM_QUIT that comes meanwhile is in the queue again afterwards.
void ServeMessagesFor(DWORD milliseconds) {
    platform::WaitServingMessages({}, milliseconds, platform::KeepWaitingAfterQuit());
}

}  // namespace

CDidiEditorAppModule::CDidiEditorAppModule()
    : m_wait([](HANDLE event, DWORD milliseconds) { return ::WaitForSingleObject(event, milliseconds); }),
      m_pauseFor(&ServeMessagesFor),
      m_makeFrame([] { return std::make_unique<CMainFrame>(); }),
      m_shutdownEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CDidiEditorAppModule::~CDidiEditorAppModule() {
    StopMonitor();
    if (m_cookie != 0) ::CoRevokeClassObject(m_cookie);
    if (m_shutdownEvent != nullptr) ::CloseHandle(m_shutdownEvent);
}

void CDidiEditorAppModule::SetWaits(TimedWait wait, Pause pause) {
    if (wait) m_wait = std::move(wait);
    if (pause) m_pauseFor = std::move(pause);
}

LONG CDidiEditorAppModule::Lock() {
    m_activity = true;
    return ++m_locks;
}

LONG CDidiEditorAppModule::Unlock() {
    LONG count = m_locks.load();
    // A lock given back twice never takes the count below 0.
    while (count > 0 && !m_locks.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return 0;
    m_activity = true;
    if (count == 1 && m_shutdownEvent != nullptr) ::SetEvent(m_shutdownEvent);
    return count - 1;
}

void CDidiEditorAppModule::SetTimeouts(DWORD shutdownTimeout, DWORD pause) {
    m_timeout = shutdownTimeout;
    m_pause = pause;
}

bool CDidiEditorAppModule::StartMonitor(DWORD mainThread) {
    if (m_monitor.joinable() || m_shutdownEvent == nullptr) return false;
    m_mainThread = mainThread;
    m_monitorStop = false;
    ::SetEvent(m_shutdownEvent);
    m_monitor = std::thread([this] { MonitorThread(); });
    return true;
}

void CDidiEditorAppModule::StopMonitor() {
    if (!m_monitor.joinable()) return;
    m_monitorStop = true;
    ::SetEvent(m_shutdownEvent);
    m_monitor.join();
}

void CDidiEditorAppModule::MonitorThread() {
    for (;;) {
        m_wait(m_shutdownEvent, INFINITE);
        if (m_monitorStop) return;
        // Each lock released to 0 again restarts the time-out.
        DWORD waited;
        do {
            m_activity = false;
            waited = m_wait(m_shutdownEvent, m_timeout.load());
            if (m_monitorStop) return;
        } while (waited == WAIT_OBJECT_0);
        if (!m_activity && m_locks.load() == 0) ::PostThreadMessageW(m_mainThread, WM_SHUTDOWN_DUE, 0, 0);
    }
}

HRESULT CDidiEditorAppModule::RegisterClassObjects() {
    if (m_cookie != 0) return S_FALSE;
    const CComPtr<IClassFactory> factory = MakeComObject<CProxyEditorFactory>(*this);
    if (!factory) return TRACE_POINT().Check(E_OUTOFMEMORY);
    HRESULT hr = ::CoRegisterClassObject(CLSID_ProxyEditor, factory, CLSCTX_LOCAL_SERVER,
                                         REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &m_cookie);
    if (FAILED(hr)) return TRACE_POINT().Check(hr);
    hr = ::CoResumeClassObjects();
    return FAILED(hr) ? TRACE_POINT().Check(hr) : S_OK;
}

void CDidiEditorAppModule::BeginStop() {
    m_stopping = true;
    if (m_cookie == 0) return;
    TRACE_POINT().Check(::CoRevokeClassObject(m_cookie));
    m_cookie = 0;
}

void CDidiEditorAppModule::OnShutdownDue() {
    // Creating an object runs on this thread too: a count of 0 here cannot change before
    // the class object is gone.
    if (m_stopping || m_locks.load() != 0) return;
    BeginStop();
    ::PostQuitMessage(0);
}

void CDidiEditorAppModule::OnQuitRequested() {
    if (m_stopping) return;  // the loop is ending already, with its own code
    BeginStop();
    if (m_frames.empty()) ::PostQuitMessage(0);
}

int CDidiEditorAppModule::RunMessageLoop() {
    MSG msg{};
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        if (msg.hwnd == nullptr && msg.message == WM_SHUTDOWN_DUE) {
            OnShutdownDue();
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == WM_QUIT_REQUESTED) {
            OnQuitRequested();
            continue;
        }
        if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

int CDidiEditorAppModule::RunServer() {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the main thread's queue exists from here on
    StartMonitor(::GetCurrentThreadId());
    int result = 1;
    if (SUCCEEDED(RegisterClassObjects())) result = RunMessageLoop();
    BeginStop();
    m_pauseFor(m_pause.load());
    StopMonitor();
    return result;
}

HRESULT CDidiEditorAppModule::StartEdit(BSTR mp3File, BSTR guid, BSTR xmlContent, CProxy_IProxyEditorEvents* events,
                                        IUnknown* owner) {
    if (m_stopping) return CO_E_SERVER_STOPPING;
    std::unique_ptr<CMainFrame> made = m_makeFrame();
    if (!made) return TRACE_POINT().Check(E_OUTOFMEMORY);
    made->SetProxy(events);
    made->OpenTrack(mp3File, guid, xmlContent);  // a track that does not open gives an empty window
    made->SetDestroyedHandler([this](CMainFrame& frame) { OnFrameDestroyed(frame); });
    if (!made->CreateFrame()) {
        // No window: no lock, and a frame that never opened does not become current.
        return TRACE_POINT().Check(E_FAIL);
    }
    // The window's lock, and the object kept for its events until the window goes.
    Lock();
    m_frames.push_back(OpenFrame{made.get(), CComPtr<IUnknown>(owner), ::GetCurrentThreadId()});
    made->SetDeleteOnFinalMessage(true);
    CMainFrame* frame = made.release();  // from here the window deletes it after its last message
    m_current = frame;
    frame->ShowWindow(SW_SHOW);
    return S_OK;
}

void CDidiEditorAppModule::StopEdit() {
    if (m_current == nullptr) return;
    const HWND window = m_current->GetSafeHwnd();
    if (window != nullptr) ::SendMessageW(window, WM_CLOSE, 0, 0);
}

void CDidiEditorAppModule::OnFrameDestroyed(CMainFrame& frame) {
    if (m_current == &frame) m_current = nullptr;
    const auto it =
        std::find_if(m_frames.begin(), m_frames.end(), [&](const OpenFrame& open) { return open.frame == &frame; });
    if (it == m_frames.end()) return;  // a window that failed in its creation took nothing
    CComPtr<IUnknown> owner = std::move(it->owner);
    const DWORD thread = it->thread;
    m_frames.erase(it);
    // Its events are out: the object may go now (and give back its own lock).
    owner.Release();
    if (m_locks.load() == 1) SetTimeouts(0, 0);  // the last lock: the process ends at once
    Unlock();
    const bool othersOnThread = std::any_of(m_frames.begin(), m_frames.end(),
                                            [&](const OpenFrame& open) { return open.thread == thread; });
    if (othersOnThread) return;
    // No new object or edit may reach a loop that is about to end.
    if (thread == m_mainThread) BeginStop();
    ::PostQuitMessage(1);
}
