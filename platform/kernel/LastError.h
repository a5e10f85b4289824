// The calling thread's last-error code.
#pragma once

#include "platform/kernel/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD code);

namespace platform {

// The Win32 error code that stands for a C library errno value.
DWORD Win32ErrorFromErrno(int err);

// Sets the last error from errno (or from `err` when given) and returns the code.
DWORD SetLastErrorFromErrno();
DWORD SetLastErrorFromErrno(int err);

}  // namespace platform
