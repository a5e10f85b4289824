/*
 * Carries a console control event from the thread that delivers it to the UI thread.
 * OnControlEvent finds the object through g_instance, sets its flags and posts a message to its
 * message-only window; WindowProc then logs the event and calls onRequest. Nothing happens until
 * the thread that made the object pumps messages.
 */
#include "jovixserv/app/QuitRequest.h"

#include <string>

#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/ConsoleControl.h"
#include "platform/user/User.h"

namespace {

constexpr UINT kQuitRequestMessage = WM_APP + 42;
constexpr wchar_t kClassName[] = L"DezoduQuitRequest";

std::atomic<CQuitRequest*> g_instance{nullptr};

const wchar_t* EventName(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return L"SIGINT";
        case CTRL_CLOSE_EVENT: return L"SIGHUP";
        case CTRL_SHUTDOWN_EVENT: return L"SIGTERM";
        case CTRL_LOGOFF_EVENT: return L"the connection to the display was lost";
        default: return L"a control event";
    }
}

}  // namespace

CQuitRequest::CQuitRequest(std::function<void()> onRequest) : m_onRequest(std::move(onRequest)) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    m_hwnd = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_hwnd == nullptr) {
        TRACE_POINT().Check(HResultFromLastError());
        return;
    }
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    g_instance = this;
    // Registered last, so that the first event already finds both the window and g_instance in
    // place.
    SetConsoleCtrlHandler(&OnControlEvent, TRUE);
}

CQuitRequest::~CQuitRequest() {
    // Without a window the constructor stopped before registering the handler, so there is nothing
    // to undo.
    if (m_hwnd == nullptr) return;
    // After this no handler call is under way, and none comes.
    SetConsoleCtrlHandler(&OnControlEvent, FALSE);
    g_instance = nullptr;
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hwnd);
}

BOOL CQuitRequest::OnControlEvent(DWORD event) {
    CQuitRequest* self = g_instance;
    if (self == nullptr) return FALSE;
    // Set before m_requested, so a reader who sees Requested() true after a lost display also sees
    // DisplayLost() true.
    if (event == CTRL_LOGOFF_EVENT) self->m_displayLost = true;
    self->m_requested = true;
    // Posted, not called, so that onRequest runs on the window's own thread. FALSE reports the
    // event as not handled when the post fails.
    return PostMessageW(self->m_hwnd, kQuitRequestMessage, event, 0) ? TRUE : FALSE;
}

LRESULT CALLBACK CQuitRequest::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kQuitRequestMessage) {
        auto* self = reinterpret_cast<CQuitRequest*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        const std::wstring text = std::wstring(L"Quit requested: ") + EventName(static_cast<DWORD>(wParam));
        TRACE_POINT().Log(S_OK, text.c_str());
        if (self != nullptr && self->m_onRequest) self->m_onRequest();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
