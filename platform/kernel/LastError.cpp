/*
 * Keeps the last error code of each thread and translates errno values into Win32 codes. The
 * SetLastErrorFromErrno forms do both steps and return the code, so a failing call can store and
 * report it at once.
 */
#include "platform/kernel/LastError.h"

#include <cerrno>

#include "platform/kernel/HResult.h"

namespace {
// One per thread, so a failure on one thread does not overwrite the code another is about to read.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace platform {

DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        // Several errno values share one code, so the translation cannot be reversed.
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EISDIR: return ERROR_DIRECTORY;
        case EBUSY: return ERROR_BUSY;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
        case ECANCELED: return ERROR_CANCELLED;
        case ENOSYS:
        case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
        case EFAULT: return ERROR_NOACCESS;
        case EIO: return ERROR_WRITE_FAULT;
        // An errno not listed still becomes a nonzero code, so it is not mistaken for success.
        default: return ERROR_INVALID_FUNCTION;
    }
}

// Call it right after the failing call, since any library call in between may change errno;
// otherwise save errno and use the other form.
DWORD SetLastErrorFromErrno() { return SetLastErrorFromErrno(errno); }

DWORD SetLastErrorFromErrno(int err) {
    const DWORD code = Win32ErrorFromErrno(err);
    SetLastError(code);
    return code;
}

}  // namespace platform
