// The status bar ("msctls_statusbar32"): a bar at the bottom of its parent, divided into
// parts, each with a text; in simple mode one text over the whole bar.
#pragma once

#include "platform/user/controls/Notify.h"

#define STATUSCLASSNAMEW L"msctls_statusbar32"

constexpr DWORD SBARS_SIZEGRIP = 0x0100;
constexpr DWORD SBT_TOOLTIPS = 0x0800;

constexpr UINT SB_SETTEXTW = WM_USER + 11;
constexpr UINT SB_GETTEXTW = WM_USER + 13;
constexpr UINT SB_GETTEXTLENGTHW = WM_USER + 12;
constexpr UINT SB_SETPARTS = WM_USER + 4;
constexpr UINT SB_GETPARTS = WM_USER + 6;
constexpr UINT SB_SETMINHEIGHT = WM_USER + 8;
constexpr UINT SB_SIMPLE = WM_USER + 9;
constexpr UINT SB_GETRECT = WM_USER + 10;
constexpr UINT SB_ISSIMPLE = WM_USER + 14;
constexpr UINT SB_SETTIPTEXTW = WM_USER + 17;
constexpr UINT SB_GETTIPTEXTW = WM_USER + 19;

// SB_SETTEXT drawing kinds, in the high byte of wParam; the low byte is the part
// (SB_SIMPLEID: the text of simple mode).
constexpr WPARAM SBT_NOBORDERS = 0x0100;
constexpr WPARAM SBT_POPOUT = 0x0200;
constexpr WPARAM SB_SIMPLEID = 0x00FF;

// At most this many parts; the bar's height without SB_SETMINHEIGHT.
constexpr int kStatusMaxParts = 256;
constexpr int kStatusBarHeight = 22;
// A part's text keeps this far from either side of the part; a longer text ends in "...".
constexpr int kStatusTextMargin = 4;

// A visible status bar at the bottom of `parent`, with `text` in its first part.
HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id);

#ifdef UNICODE
#define STATUSCLASSNAME STATUSCLASSNAMEW
#define SB_SETTEXT SB_SETTEXTW
#define SB_GETTEXT SB_GETTEXTW
#define SB_GETTEXTLENGTH SB_GETTEXTLENGTHW
#define SB_SETTIPTEXT SB_SETTIPTEXTW
#define SB_GETTIPTEXT SB_GETTIPTEXTW
#define CreateStatusWindow CreateStatusWindowW
#endif
