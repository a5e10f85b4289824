// The running program's executable path.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

using HMODULE = void*;
using HINSTANCE = void*;

// Only the executable (module null) is known. Copies at most `size` characters
// including the terminator; a longer path is cut and ERROR_INSUFFICIENT_BUFFER set.
// Returns the number of characters copied without the terminator.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
#ifdef UNICODE
#define GetModuleFileName GetModuleFileNameW
#else
#define GetModuleFileName GetModuleFileNameA
#endif

namespace platform {

// Absolute path of the running executable (UTF-8); empty when it cannot be read.
std::string ExecutablePath();

}  // namespace platform
