// The clipboard, kept inside this process: one set of formats at a time, opened by one
// thread at a time. Data are global memory blocks (GlobalAlloc); the clipboard owns a
// block once SetClipboardData took it and frees it when it is emptied. CF_TEXT (UTF-8,
// the 8-bit text here) and CF_UNICODETEXT are each offered from the other.
#pragma once

#include "platform/kernel/GlobalMemory.h"
#include "platform/user/WinDef.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// Fails while another thread has the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Only while open: frees every format.
BOOL EmptyClipboard();
// Only while open: the block now belongs to the clipboard (null on failure, the caller
// then keeps it).
HANDLE SetClipboardData(UINT format, HANDLE data);
// Only while open: the clipboard's own block (do not free it), or null.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
