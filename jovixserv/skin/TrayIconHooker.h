// The hook through which a notification-area icon sees its owner's messages: the shell's
// restart ("TaskbarCreated") and the owner's end. It never handles a message itself.
#pragma once

#include "jovixserv/skin/HookWnd.h"

class CTrayNotifyIcon;

class CTrayIconHooker : public CHookWnd {
public:
    CTrayIconHooker() : CHookWnd(0) {}
    void SetIcon(CTrayNotifyIcon* icon) { m_icon = icon; }
    BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CTrayNotifyIcon* m_icon = nullptr;
};
