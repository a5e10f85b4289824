// The notification area: Shell_NotifyIcon adds, changes and removes icons of a window,
// with a tooltip, a state and a balloon message. Mouse input on an icon comes to its
// window as the icon's callback message (wParam the icon id, lParam the mouse message).
//
// Icons are forgotten when the notification area restarts (on X11: a new owner of the
// system tray selection); the area then posts the registered message "TaskbarCreated" to
// every top-level window of the process, so that their owners add their icons again.
//
// Icon versions: version 0 passes the mouse messages as they are (WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP ...). From NOTIFYICON_VERSION (3) on, the
// release of the right button comes as WM_CONTEXTMENU, a left click is followed by NIN_SELECT,
// and balloons report NIN_BALLOONSHOW, NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT and
// NIN_BALLOONUSERCLICK. A version is set with NIM_SETVERSION after NIM_ADD.
#pragma once

#include "platform/com/Guid.h"
#include "platform/shell/FileOperation.h"
#include "platform/shell/ShellExecute.h"
#include "platform/user/User.h"

// The full layout; cbSize NOTIFYICONDATAA_V1_SIZE (88) describes the first version of it,
// whose tooltip holds 64 characters and which has no state or balloon.
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    CHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    CHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
};
using PNOTIFYICONDATAA = NOTIFYICONDATAA*;

constexpr DWORD NOTIFYICONDATAA_V1_SIZE = 88;
// The size the full layout has on the 32-bit system; taken as the full layout here too.
constexpr DWORD NOTIFYICONDATAA_FULL_SIZE = 504;

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr DWORD NIM_SETFOCUS = 0x00000003;
constexpr DWORD NIM_SETVERSION = 0x00000004;

constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;
constexpr UINT NIF_STATE = 0x00000008;
constexpr UINT NIF_INFO = 0x00000010;
constexpr UINT NIF_GUID = 0x00000020;

constexpr DWORD NIS_HIDDEN = 0x00000001;
constexpr DWORD NIS_SHAREDICON = 0x00000002;

constexpr DWORD NIIF_NONE = 0x00000000;
constexpr DWORD NIIF_INFO = 0x00000001;
constexpr DWORD NIIF_WARNING = 0x00000002;
constexpr DWORD NIIF_ERROR = 0x00000003;
constexpr DWORD NIIF_USER = 0x00000004;
constexpr DWORD NIIF_ICON_MASK = 0x0000000F;
constexpr DWORD NIIF_NOSOUND = 0x00000010;

constexpr UINT NOTIFYICON_VERSION = 3;

constexpr UINT NIN_SELECT = WM_USER + 0;
constexpr UINT NINF_KEY = 0x1;
constexpr UINT NIN_KEYSELECT = NIN_SELECT | NINF_KEY;
constexpr UINT NIN_BALLOONSHOW = WM_USER + 2;
constexpr UINT NIN_BALLOONHIDE = WM_USER + 3;
constexpr UINT NIN_BALLOONTIMEOUT = WM_USER + 4;
constexpr UINT NIN_BALLOONUSERCLICK = WM_USER + 5;

// NIM_ADD fails for an icon that exists or a window that does not; NIM_MODIFY, NIM_DELETE
// and NIM_SETVERSION fail for an icon that does not exist. Texts are cut to their fields.
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
