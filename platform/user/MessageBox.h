// Message boxes: a modal dialog with a caption, an icon, the text and OK, OK and
// Cancel, Yes and No, or Yes, No and Cancel buttons, owned (and disabling) the owner's
// top-level window. Enter presses the default button (the first unless
// MB_DEFBUTTON2/3), Escape presses Cancel, or OK in a box with only OK; a Yes/No box
// ignores Escape. The result is the id of the button pressed (IDOK, IDCANCEL, IDYES,
// IDNO), 0 when the box could not be shown.
#pragma once

#include "platform/user/Dialog.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

// A null caption is "Error".
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// 8-bit texts are UTF-8.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The alert sound of `type` (MB_OK, an MB_ICON... value, or 0xFFFFFFFF for a simple beep):
// the display's bell (the X server's; the headless display only counts it).
BOOL MessageBeep(UINT type);

namespace platform {
// How many beeps this process has asked for.
unsigned BeepCount();
}  // namespace platform

#ifdef UNICODE
#define MessageBox MessageBoxW
#else
#define MessageBox MessageBoxA
#endif
