/*
 * Keeps a client window and an optional status bar fitted to the frame. A resize and the status
 * bar toggle both end in UpdateLayout, and focus given to the frame passes on to the client
 * window. PostNcDestroy comes last and may delete the object.
 */
#include "platform/afx/FrameWnd.h"

BOOL CFrameWnd::Create(LPCWSTR title, DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent) {
    return CreateEx(exStyle, nullptr, title, style, rect, parent, 0);
}

BOOL CFrameWnd::CreateSimpleStatusBar(LPCWSTR text, DWORD style, UINT id) {
    if (m_hWnd == nullptr || m_hWndStatusBar != nullptr) return FALSE;
    m_hWndStatusBar = ::CreateStatusWindowW(static_cast<LONG>(style), text, m_hWnd, id);
    return m_hWndStatusBar != nullptr ? TRUE : FALSE;
}

void CFrameWnd::UpdateLayout() {
    if (m_hWnd == nullptr) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // A hidden bar takes no room, so the client window then gets the whole area.
    if (m_hWndStatusBar != nullptr && ::IsWindowVisible(m_hWndStatusBar)) {
        ::SendMessageW(m_hWndStatusBar, WM_SIZE, 0, 0);  // the bar places itself at the bottom
        RECT bar{};
        ::GetWindowRect(m_hWndStatusBar, &bar);
        // With a client area 600 high and a bar of 22, the client window gets 578.
        client.bottom -= bar.bottom - bar.top;
    }
    if (m_hWndClient != nullptr)
        ::SetWindowPos(m_hWndClient, nullptr, client.left, client.top, client.right - client.left,
                       client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFrameWnd::ToggleStatusBar() {
    if (m_hWndStatusBar == nullptr) return;
    ::ShowWindow(m_hWndStatusBar, ::IsWindowVisible(m_hWndStatusBar) ? SW_HIDE : SW_SHOWNOACTIVATE);
    UpdateLayout();
}

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            // A minimized frame has no useful client area to lay out.
            if (wParam != SIZE_MINIMIZED) UpdateLayout();
            return 0;
        case WM_SETFOCUS:
            if (m_hWndClient != nullptr && ::IsWindow(m_hWndClient)) ::SetFocus(m_hWndClient);
            return 0;
        case WM_COMMAND:
            // The bar and the command share one number; a zero lParam tells a menu or accelerator
            // command from a control's notification.
            if (LOWORD(wParam) == ID_VIEW_STATUS_BAR && lParam == 0) {
                ToggleStatusBar();
                return 0;
            }
            break;
        default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CFrameWnd::PostNcDestroy() {
    OnFinalMessage();
    // Must stay the last statement, and the object must come from new.
    if (m_deleteOnFinal) delete this;
}
