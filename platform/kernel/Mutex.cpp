/*
 * Implements the mutex calls on top of MutexBase, which tracks owner and count. A create call
 * without a name builds an in-process MutexObject; a named create or open turns the name into a
 * file name and gets a SharedMutexObject. Either is put behind a handle, and ReleaseMutex looks it
 * up as a MutexBase, whatever its kind. The A forms convert their name and call the W forms.
 */
#include "platform/kernel/Mutex.h"

#include <mutex>
#include <string>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/MutexBase.h"
#include "platform/kernel/SharedMutex.h"
#include "platform/kernel/Text.h"

namespace platform {
namespace {

// A mutex of this process only: signalled while no thread holds it.
class MutexObject : public MutexBase {
public:
    MutexObject() {
        std::lock_guard guard(DispatcherLock());
        SetSignalledLocked(true);
    }
    // A step apart from the constructor, because BecomeOwnerLocked records weak_from_this(), which
    // is empty until make_shared has finished. The caller holds DispatcherLock.
    void TakeInitialOwnershipLocked() {
        SetSignalledLocked(false);
        BecomeOwnerLocked();
    }

protected:
    bool FreeLocked() const override { return true; }  // held only through this object
    bool TakeLocked(bool& abandoned) override {
        // Reads and clears the mark, so one taker learns of an abandonment and the next does not.
        abandoned = m_abandoned;
        m_abandoned = false;
        SetSignalledLocked(false);
        return true;
    }
    void GiveLocked(bool abandon) override {
        m_abandoned = abandon;
        SetSignalledLocked(true);
    }

private:
    bool m_abandoned = false;
};

}  // namespace
}  // namespace platform

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    if (name == nullptr || *name == 0) {
        auto mutex = std::make_shared<platform::MutexObject>();
        if (initialOwner != FALSE) {
            std::lock_guard guard(platform::DispatcherLock());
            mutex->TakeInitialOwnershipLocked();
        }
        SetLastError(ERROR_SUCCESS);
        return platform::InsertHandle(std::move(mutex));
    }
    const auto fileName = platform::SharedObjectFileName("mtx", name);
    if (!fileName) return nullptr;
    bool existed = false;
    auto mutex = platform::SharedMutexObject::Create(*fileName, initialOwner != FALSE, existed);
    if (!mutex) return nullptr;
    HANDLE handle = platform::InsertHandle(std::move(mutex));
    // Set after InsertHandle so that this result is what the caller finds in GetLastError.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
    // Null has to arrive as null, since it asks for an unnamed mutex; an empty string ends up the
    // same way in CreateMutexW.
    if (name == nullptr) return CreateMutexW(attributes, initialOwner, nullptr);
    const std::wstring wide = platform::Utf8ToWide(name);
    return CreateMutexW(attributes, initialOwner, wide.c_str());
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto fileName = platform::SharedObjectFileName("mtx", name);
    if (!fileName) return nullptr;
    auto mutex = platform::SharedMutexObject::Open(*fileName);
    return mutex ? platform::InsertHandle(std::move(mutex)) : nullptr;
}

HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    if (name == nullptr) return OpenMutexW(desiredAccess, inheritHandle, nullptr);
    const std::wstring wide = platform::Utf8ToWide(name);
    return OpenMutexW(desiredAccess, inheritHandle, wide.c_str());
}

BOOL ReleaseMutex(HANDLE mutex) {
    const auto object = platform::LookupHandleAs<platform::MutexBase>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(platform::DispatcherLock());
    return object->ReleaseLocked() ? TRUE : FALSE;
}
