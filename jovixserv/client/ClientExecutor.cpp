/*
 * Runs commands that arrive as window messages, one at a time on the thread that made the window.
 * Create ties the window to this object, WindowProc finds the object again for each message, and
 * OnExecute runs the command with the driver and reports back to the owner.
 */
#include "jovixserv/client/ClientExecutor.h"

#include <mutex>

#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Thread.h"

namespace {

constexpr const wchar_t* kClassName = L"DezoduClientExecutor";

}  // namespace

CClientExecutor::CClientExecutor(HWND owner, std::unique_ptr<CSoapClientDriver> driver)
    : m_driver(std::move(driver)), m_owner(owner) {}

CClientExecutor::~CClientExecutor() { Destroy(); }

HRESULT CClientExecutor::Create(HWND parent) {
    // The window class belongs to the process, so it is registered once, however many executors
    // are made.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CClientExecutor::WindowProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
    // `this` travels as the creation parameter, which WM_NCCREATE stores in the window.
    const HWND hwnd = CreateWindowExW(0, kClassName, nullptr, WS_CHILD, 0, 0, 0, 0, parent, nullptr, nullptr, this);
    if (hwnd == nullptr) return TRACE_POINT().Check(HResultFromLastError());
    m_hwnd = hwnd;
    return S_OK;
}

void CClientExecutor::Destroy() {
    const HWND hwnd = m_hwnd.load();
    // DestroyWindow works only on the thread that created the window, so a call from another
    // thread does nothing here.
    if (hwnd != nullptr && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) DestroyWindow(hwnd);
}

void CClientExecutor::ReleaseDriver() {
    if (m_driver) m_driver->Release();
}

LRESULT CALLBACK CClientExecutor::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CClientExecutor*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE or after WM_NCDESTROY find no object and get the
    // default handling.
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CLIENT_EXECUTE: return self->OnExecute(wParam, lParam);
        case WM_NCDESTROY:
            // Clearing the handle lets a second Destroy, such as the destructor's, do nothing.
            self->m_hwnd = nullptr;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CClientExecutor::OnExecute(WPARAM wParam, LPARAM lParam) {
    auto* command = reinterpret_cast<IClientCommand*>(wParam);
    const HRESULT hr = command != nullptr ? command->Execute(m_driver.get()) : E_NOTIMPL;
    // Posted whatever the outcome, since the host waits for this message; `lParam` goes back
    // unchanged because it tells the host whether the call was synchronous. The result itself
    // stays in the command.
    if (!PostMessageW(m_owner, WM_CLIENT_DONE, wParam, lParam))
        TRACE_POINT().Check(HResultFromLastError());
    return hr;
}
