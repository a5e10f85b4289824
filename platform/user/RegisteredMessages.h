// Messages registered by name: the same number for the same name (compared without case)
// within the process, from 0xC000 up.
#pragma once

#include "platform/user/Messages.h"

UINT RegisterWindowMessageW(LPCWSTR name);
UINT RegisterWindowMessageA(LPCSTR name);

#ifdef UNICODE
#define RegisterWindowMessage RegisterWindowMessageW
#else
#define RegisterWindowMessage RegisterWindowMessageA
#endif
