/*
 * Receives the camera's window messages on a hidden window and turns them into the callbacks in
 * Events. WindowProc finds the object through the window's user data, set at WM_NCCREATE and
 * cleared when either side goes away, and hands the message to OnMessage. OnMessage keeps
 * m_clients up to date first and then decides, by comparing lower-cased module names, whether the
 * program behind the camera window is a foreign one.
 */
#include "jovixserv/app/CamOwnerWnd.h"

#include <cwctype>

#include "jovixcam/CamMessages.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"

namespace {

constexpr wchar_t kClassName[] = L"DezoduCamOwner";

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

}  // namespace

CCamOwnerWnd::CCamOwnerWnd(Events events, std::wstring ownProgram)
    : m_events(std::move(events)), m_ownProgram(ownProgram.empty() ? OwnFileName() : Lower(std::move(ownProgram))) {}

std::wstring CCamOwnerWnd::OwnFileName() {
    wchar_t name[260] = {};
    // A null module handle asks for the name of the process's own executable.
    GetModuleBaseNameW(GetCurrentProcess(), nullptr, name, 260);
    return Lower(name);
}

CCamOwnerWnd::~CCamOwnerWnd() {
    if (m_hwnd != nullptr) {
        // Cleared first, so that messages sent during DestroyWindow get default handling and do
        // not reach an object under destruction.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

bool CCamOwnerWnd::Create(HWND owner) {
    if (m_hwnd != nullptr) return true;
    // The class is registered once per process and the result kept, so after a failure each later
    // Create fails too.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &CCamOwnerWnd::WindowProc;
        windowClass.lpszClassName = kClassName;
        return RegisterClassW(&windowClass) != 0;
    }();
    if (!registered) return false;
    // A hidden pop-up (owned by the main window when there is one): the camera finds it among
    // the top-level windows of every program of the user.
    m_hwnd = CreateWindowExW(0, kClassName, kCamOwnerTitle, WS_POPUP, 0, 0, 0, 0, owner, nullptr, nullptr, this);
    return m_hwnd != nullptr;
}

std::string CCamOwnerWnd::ProgramText(const CCamClients::Client& client) {
    // Process 1234 with module Player.EXE gives "1234:player.exe".
    return std::to_string(client.processId) + ":" + platform::WideToUtf8(Lower(client.moduleName));
}

LRESULT CALLBACK CCamOwnerWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CCamOwnerWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Covers messages that arrive before WM_NCCREATE or after the pointer is cleared.
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Gone with its owner: the object must not destroy it again.
        self->m_hwnd = nullptr;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return self->OnMessage(hwnd, message, wParam, lParam);
}

LRESULT CCamOwnerWnd::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto camera = reinterpret_cast<HWND>(wParam);
    switch (message) {
        case WM_CAM_OPENED: {
            if (!m_clients.OnOpened(camera)) return 0;  // not a camera window, or gone already
            const auto client = m_clients.Find(camera);
            // For our own program only this callback is skipped; anyOpened below still runs.
            if (client && Lower(client->moduleName) != m_ownProgram && m_events.opened)
                m_events.opened(camera, ProgramText(*client));
            if (m_events.anyOpened) m_events.anyOpened();
            return 0;
        }
        case WM_CAM_CLOSED: {
            // The client is taken from what OnClosed returns, since the window itself can no
            // longer be asked; without a client nothing is reported.
            const auto client = m_clients.OnClosed(camera);
            if (client && Lower(client->moduleName) != m_ownProgram && m_events.closed)
                m_events.closed(camera, ProgramText(*client));
            return 0;
        }
        case WM_CAM_SHOW_DIALOG:
        case WM_CAM_QUERY_DIALOGS:
            return m_events.deviceDialogs ? m_events.deviceDialogs(message, wParam, lParam) : 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
