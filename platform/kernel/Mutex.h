// Mutexes. An unnamed mutex lives in this process; a named one is shared with every process
// of the user that creates or opens the same name (platform/kernel/SharedMutex.h), in the
// same per-user namespace as the named events (one namespace per kind of object).
//
// A mutex is taken by a wait (WaitForSingleObject and the others) and belongs to the thread
// that took it; that thread may take it again and releases it once per take with
// ReleaseMutex. A mutex whose owning thread or process ends without releasing it is
// abandoned: the next wait that takes it returns WAIT_ABANDONED_0 + index and owns it.
// CreateMutex on a name that exists opens that mutex, ignores `initialOwner` and sets the
// last error to ERROR_ALREADY_EXISTS.
#pragma once

#include "platform/kernel/Wait.h"

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// The existing named mutex; null with ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not hold the mutex.
BOOL ReleaseMutex(HANDLE mutex);

#ifdef UNICODE
#define CreateMutex CreateMutexW
#define OpenMutex OpenMutexW
#else
#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA
#endif

constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
