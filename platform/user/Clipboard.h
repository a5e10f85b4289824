// The clipboard: one per process on the headless display; the system's CLIPBOARD
// selection on X11. Data are global memory blocks (GlobalAlloc); SetClipboardData hands
// the block to the clipboard, which frees it when it is emptied or replaced, and
// GetClipboardData lends the clipboard's own block (valid until the clipboard closes).
//
// CF_UNICODETEXT holds wide text (wchar_t) and CF_TEXT 8-bit text (UTF-8), each up to a
// terminating zero or the end of the block; either one is made from the other on
// request. Text put on the clipboard goes to the display when the clipboard closes;
// text another program holds is read (with a time-out) while the clipboard is open.
#pragma once

#include "platform/kernel/GlobalMemory.h"
#include "platform/user/WinDef.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_UNICODETEXT = 13;

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// One thread at a time has the clipboard open; another thread's open fails with
// ERROR_ACCESS_DENIED. The window (which may be null) becomes the owner on EmptyClipboard.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Null with the last error set when the clipboard is not open by this thread
// (ERROR_CLIPBOARD_NOT_OPEN) or the data is no live global block (ERROR_INVALID_HANDLE);
// the block then stays the caller's. Rendering on request (null data) is not offered.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
