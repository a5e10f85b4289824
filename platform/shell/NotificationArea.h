// What tests and tools use to drive and read the notification area. Program code never
// includes this header.
//
// The area is one per process. It records every Shell_NotifyIcon call and shows its icons
// through a view: none (headless, the default without an X11 display) or the X11 system
// tray (XEmbed), chosen on first use as the display is, or set with SelectNotificationView.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/ShellApi.h"

namespace platform {

// One Shell_NotifyIcon call as the area received it, texts as far as the size allowed.
struct NotifyIconCall {
    DWORD message = 0;
    DWORD size = 0;
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT flags = 0;
    UINT callback = 0;
    HICON icon = nullptr;
    std::string tip;
    DWORD state = 0;
    DWORD stateMask = 0;
    std::string info;
    std::string infoTitle;
    UINT timeoutOrVersion = 0;
    DWORD infoFlags = 0;
    BOOL result = FALSE;
};

// One icon the area shows (or keeps hidden).
struct NotifyIconState {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    HICON icon = nullptr;
    std::string tip;
    bool hidden = false;
    UINT version = 0;
    std::string balloon;  // the balloon text while a balloon shows
    std::string balloonTitle;
    DWORD balloonFlags = 0;
    UINT balloonTimeout = 0;
};

std::vector<NotifyIconCall> NotifyIconCalls();
void ClearNotifyIconCalls();
std::vector<NotifyIconState> NotifyIcons();

// The area starts again: every icon is forgotten and "TaskbarCreated" is posted to every
// top-level window of the process.
void RestartNotificationArea();

// A mouse message on an icon (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
// WM_RBUTTONUP, WM_MOUSEMOVE), posted to its window in the form of the icon's version.
// False when the icon does not exist or is hidden. `at`: where the pointer is on the screen
// (the tray's event), which GetCursorPos answers from then on, as the owner places its
// menu there.
bool NotifyIconInput(HWND hwnd, UINT id, UINT mouseMessage, const POINT* at = nullptr);
// The balloon of the icon closes: by a click on it (NIN_BALLOONUSERCLICK) or when its time
// is up (NIN_BALLOONTIMEOUT).
bool CloseNotifyIconBalloon(HWND hwnd, UINT id, bool clicked);

// How the icons are shown. Called with the area's state already changed, never under its lock.
class NotificationView {
public:
    virtual ~NotificationView() = default;
    virtual const char* Name() const = 0;
    // The icon was added or changed (including a new or removed balloon), or removed.
    virtual void IconChanged(const NotifyIconState& icon) = 0;
    virtual void IconRemoved(HWND hwnd, UINT id) = 0;
};

void SelectNotificationView(std::unique_ptr<NotificationView> view);
const char* NotificationViewName();
// The X11 system tray on `displayName` (null: $DISPLAY), or null when no connection opens.
std::unique_ptr<NotificationView> MakeX11NotificationView(const char* displayName);

}  // namespace platform
