/*
 * Maps handle values to shared references on kernel objects, in one table for the process.
 * InsertHandle stores a reference and writes the handle down under the object's shared name if it
 * has one; LookupHandle copies the reference out, so an object in use outlives a close on another
 * thread. CloseHandle removes the entry first, then withdraws the exported name.
 */
#include "platform/kernel/Handle.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

namespace {

class HandleTable {
public:
    HANDLE Insert(std::shared_ptr<KernelObject> object) {
        std::unique_lock guard(m_lock);
        // Values run 0x1000, 0x1004, 0x1008 and so on; the counter only moves forward, so a closed
        // value is not handed out again.
        const UINT_PTR value = m_next;
        m_next += 4;
        m_objects.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<KernelObject> Lookup(HANDLE handle) {
        // Lookups share the lock with each other; Insert and Remove take it exclusively.
        std::shared_lock guard(m_lock);
        auto it = m_objects.find(reinterpret_cast<UINT_PTR>(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

    // The object is released outside the lock: its destructor may close other handles.
    std::shared_ptr<KernelObject> Remove(HANDLE handle) {
        std::unique_lock guard(m_lock);
        auto it = m_objects.find(reinterpret_cast<UINT_PTR>(handle));
        if (it == m_objects.end()) return nullptr;
        auto object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

private:
    std::shared_mutex m_lock;
    std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> m_objects;  // guarded by m_lock
    UINT_PTR m_next = 0x1000;                                               // guarded by m_lock
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives until the process ends: detached threads may still use it
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    const std::string* shared = object->SharedName();
    // Copied before the object is moved into the table: once the handle is there, another thread
    // could close it and destroy the string `shared` points to. `object` must not be null.
    const std::string name = shared != nullptr ? *shared : std::string();
    HANDLE handle = Table().Insert(std::move(object));
    if (!name.empty()) ExportHandleName(handle, name);
    return handle;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    auto object = Table().Lookup(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
    auto object = platform::Table().Remove(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The local reference keeps the object alive up to here, so its name can still be asked for
    // after the table entry is gone.
    if (object->SharedName() != nullptr) platform::UnexportHandleName(handle);
    return TRUE;
}
