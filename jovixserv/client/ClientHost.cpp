#include "jovixserv/client/ClientHost.h"

#include "platform/com/Apartment.h"

#include <algorithm>

#include "jovixserv/common/TracePoint.h"
#include "platform/soap/HttpTransport.h"
#include "platform/user/ServingWait.h"

namespace {

constexpr const wchar_t* kClassName = L"DezoduClientHost";
constexpr LPARAM kAsync = 1;
constexpr LPARAM kSync = 0;
constexpr UINT kReadyLookMs = 10;

}  // namespace

CClientHost::CClientHost(HWND parent, SoapClientDriverFactory driverFactory, DWORD stopTimeoutMs)
    : Wrappers::CThreadBase(stopTimeoutMs), m_context(std::make_shared<WorkerContext>()) {
    m_context->driverFactory = std::move(driverFactory);
    m_context->stopEvent = GetStopEvent();
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CClientHost::WindowProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
    const bool child = parent != nullptr && parent != HWND_MESSAGE;
    m_hwnd = CreateWindowExW(0, kClassName, nullptr, child ? WS_CHILD : 0, 0, 0, 0, 0,
                             child ? parent : HWND_MESSAGE, nullptr, nullptr, this);
    if (m_hwnd == nullptr) TRACE_POINT().Check(HResultFromLastError());
}

CClientHost::~CClientHost() {
    Shutdown();
    // The pending list and the rest go with the members; the context with the last of its owners.
}

HWND CClientHost::GetExecutorWindow() const { return m_context->executorWindow.load(); }

bool CClientHost::WaitUntilReady(DWORD milliseconds) {
    if (GetExecutorWindow() != nullptr) return true;
    // The worker makes its window without a word to this thread: a thread timer has the
    // wait look again every 10 ms.
    const UINT_PTR timer = SetTimer(nullptr, 0, kReadyLookMs, nullptr);
    platform::ServingWaitOptions options;
    options.done = [this] { return GetExecutorWindow() != nullptr || m_shutDown; };
    options.keepWaitingAfterQuit = true;  // the caller's first command follows at once
    platform::WaitServingMessages({}, milliseconds, options);
    if (timer != 0) KillTimer(nullptr, timer);
    return GetExecutorWindow() != nullptr;
}

LRESULT CALLBACK CClientHost::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CClientHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CREATE:
            self->m_hwnd = hwnd;
            self->m_context->hostWindow = hwnd;
            if (!self->Start()) TRACE_POINT().Check(HResultFromLastError());
            return 0;
        case WM_CLIENT_DONE: self->OnDone(wParam, lParam); return 0;
        case WM_NCDESTROY: SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void CClientHost::OnDone(WPARAM wParam, LPARAM lParam) {
    auto* command = reinterpret_cast<IClientCommand*>(wParam);
    if (command == nullptr) return;
    if (lParam != kAsync) {
        // The synchronous caller of this command is gone (its wait ended early).
        DropSyncReference(command);
        return;
    }
    if (FAILED(TRACE_POINT().Check(command->Notify()))) return;
    // One worker runs every command in posting order: the first entry is this command.
    if (!m_pending.empty()) m_pending.pop_front();
}

HRESULT CClientHost::Post(IClientCommand* command, bool async) {
    const HWND executor = m_context->executorWindow.load();
    if (command == nullptr || executor == nullptr || m_shutDown) return TRACE_POINT().Check(E_POINTER);
    if (!PostMessageW(executor, WM_CLIENT_EXECUTE, reinterpret_cast<WPARAM>(command), async ? kAsync : kSync))
        return TRACE_POINT().Check(HResultFromLastError());
    return S_OK;
}

HRESULT CClientHost::Execute(IClientCommand* command, const NotifyTarget* target, IClientCommand** out) {
    if (command == nullptr || m_context->executorWindow.load() == nullptr || m_shutDown)
        return TRACE_POINT().Check(E_POINTER);
    if (target == nullptr) {
        m_syncInFlight.emplace_back(command);
        const HRESULT posted = Post(command, false);
        if (FAILED(posted)) {
            DropSyncReference(command);
            return posted;
        }
        return WaitFor(command);
    }
    HRESULT hr = TRACE_POINT().Check(command->SetNotify(*target));
    if (FAILED(hr)) return hr;
    hr = Post(command, true);
    if (FAILED(hr)) return hr;
    m_pending.emplace_back(command);
    if (out != nullptr) {
        command->AddRef();
        *out = command;
    }
    return S_OK;
}

HRESULT CClientHost::Resubmit(IClientCommand* command) {
    if (command == nullptr) return TRACE_POINT().Check(E_POINTER);
    NotifyTarget target{};
    command->GetNotify(&target);
    return TRACE_POINT().Check(Execute(command, &target, nullptr));
}

HRESULT CClientHost::CancelAll() {
    for (auto& command : m_pending) TRACE_POINT().Check(command->Cancel());
    return S_OK;
}

bool CClientHost::TakeRemembered(IClientCommand* command) {
    auto it = std::find(m_remembered.begin(), m_remembered.end(), command);
    if (it == m_remembered.end()) return false;
    m_remembered.erase(it);
    return true;
}

void CClientHost::DropSyncReference(IClientCommand* command) {
    auto it = std::find_if(m_syncInFlight.begin(), m_syncInFlight.end(),
                           [command](const auto& held) { return held.p == command; });
    if (it != m_syncInFlight.end()) m_syncInFlight.erase(it);
}

HRESULT CClientHost::WaitFor(IClientCommand* command) {
    // Kept for the caller's command while other handlers run inside this wait.
    CComPtr<IClientCommand> keep(command);
    HANDLE stop = GetStopEvent();
    bool replied = false;
    platform::ServingWaitOptions options;
    // The replies of synchronous calls: this call's ends the wait; a nested call's, which
    // came while that call's own wait was not running, is remembered for it.
    options.take = [&](const MSG& msg) {
        if (msg.hwnd != m_hwnd || msg.message != WM_CLIENT_DONE || msg.lParam != kSync) return false;
        auto* completed = reinterpret_cast<IClientCommand*>(msg.wParam);
        if (completed == command)
            replied = true;
        else
            m_remembered.push_back(completed);
        return true;
    };
    options.done = [&] {
        return replied || m_shutDown ||
               std::find(m_remembered.begin(), m_remembered.end(), command) != m_remembered.end();
    };
    // A call under way is not abandoned: a WM_QUIT waits for the outer loop until it is over.
    options.keepWaitingAfterQuit = true;
    const platform::ServedWait served =
        platform::WaitServingMessages(std::span<const HANDLE>(&stop, 1), INFINITE, options);
    if (served.end == platform::ServedWaitEnd::Signalled) {
        SetEvent(stop);  // the worker's own loop must see it too
        return TRACE_POINT().Check(E_ABORT);
    }
    if (served.end != platform::ServedWaitEnd::Done) return TRACE_POINT().Check(HResultFromLastError());
    // Completed here or while a nested call was waiting.
    if (TakeRemembered(command) || replied) {
        const HRESULT hr = command->GetResult();
        DropSyncReference(command);
        return hr;
    }
    return TRACE_POINT().Check(E_ABORT);  // shut down meanwhile
}

HRESULT CClientHost::Shutdown() {
    if (m_shutDown) return S_OK;
    m_shutDown = true;
    m_context->executorWindow = nullptr;  // no more commands from here on
    m_context->stopping = true;
    Stop();
    if (GetExitCode() == kAbandonedExitCode) {
        // The worker may still run a command: it keeps what it may touch and frees it at its end.
        std::lock_guard guard(m_context->lock);
        for (auto& command : m_pending) m_context->abandoned.push_back(std::move(command));
        for (auto& command : m_syncInFlight) m_context->abandoned.push_back(std::move(command));
        m_pending.clear();
        m_syncInFlight.clear();
    }
    if (m_hwnd != nullptr && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    return S_OK;
}

DWORD CClientHost::Run() {
    // Everything the worker uses from here on lives in the shared context, so that an
    // abandoned worker never reaches into a host that is gone.
    const std::shared_ptr<WorkerContext> context = m_context;
    // A web call under way when the host shuts down is cancelled, so the worker ends within
    // about a second instead of when the call's time-out runs out.
    platform::soap::HttpTransport::CancelThreadTransfersWhen(&context->stopping);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    TRACE_POINT().Check(com);
    auto executor = std::make_unique<CClientExecutor>(
        context->hostWindow, context->driverFactory ? context->driverFactory() : nullptr);
    CClientExecutor* self = executor.get();
    const HRESULT created = self->Create(context->hostWindow);
    {
        std::lock_guard guard(context->lock);
        context->executor = std::move(executor);
    }
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (SUCCEEDED(created) && !context->stopping) context->executorWindow = self->GetWindow();

    const HANDLE stop = context->stopEvent;
    while (SUCCEEDED(created)) {
        const DWORD wait = MsgWaitForMultipleObjectsEx(1, &stop, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (wait != WAIT_OBJECT_0 + 1) break;  // stopped, or the wait failed
        // Shut-down stops between commands, not after the whole queue.
        while (!context->stopping && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (context->stopping) break;
    }
    self->Destroy();
    self->ReleaseDriver();
    if (SUCCEEDED(com)) CoUninitialize();
    platform::soap::HttpTransport::CancelThreadTransfersWhen(nullptr);
    return 0;
}
