/*
 * Adds the icon again when the taskbar is created anew and removes it when the hooked window is
 * destroyed.
 */
#include "jovixserv/skin/TrayIconHooker.h"

#include "jovixserv/skin/TrayNotifyIcon.h"

BOOL CTrayIconHooker::WindowProc(HWND, UINT message, WPARAM, LPARAM, LRESULT*) {
    static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    if (m_icon == nullptr) return FALSE;
    if (message == taskbarCreated) {
        if (!m_icon->IsHidden()) {
            // Hide sets the hidden flag, without which Show would return at once and add nothing.
            m_icon->Hide(false);
            m_icon->Show(false);
        }
    } else if (message == WM_DESTROY) {
        m_icon->RemoveIcon();
    }
    return FALSE;
}
