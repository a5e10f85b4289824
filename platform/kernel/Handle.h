// Kernel object handles. A handle names one reference to a kernel object in the
// process's handle table; closing it drops that reference. Handle values are never
// reused, so a stale handle is reported as invalid instead of reaching a newer object.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/WinTypes.h"

BOOL CloseHandle(HANDLE handle);

namespace platform {

// Base of every kernel object (events, threads, later file mappings and mutexes).
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Objects shared with other processes: the object file's name in the runtime folder.
    // Their handles are written down under it, so another process can open them again.
    virtual const std::string* SharedName() const { return nullptr; }
};

// Adds `object` to the handle table and returns its new handle.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind `handle`, or null (with ERROR_INVALID_HANDLE) when the handle is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

}  // namespace platform
