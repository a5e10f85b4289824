/*
 * Creates, opens, sets and resets events behind Win32-style handles. Creating with a null or empty
 * name gives an object of this process, whose state changes under the dispatcher lock; another
 * name is turned into a file name of kind "evt" and gives a shared object. Setting and resetting
 * look the handle up and act on whichever of the two kinds they find. The A functions convert the
 * name from UTF-8 and pass it to the W functions.
 */
#include "platform/kernel/Event.h"

#include <mutex>
#include <string>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/SharedEvent.h"
#include "platform/kernel/Text.h"

namespace platform {
namespace {

class EventObject : public WaitableObject {
public:
    EventObject(bool manualReset, bool initialState) : m_manualReset(manualReset) {
        std::lock_guard guard(DispatcherLock());
        SetSignalledLocked(initialState);
    }
    void Set() {
        std::lock_guard guard(DispatcherLock());
        SetSignalledLocked(true);
    }
    void Reset() {
        std::lock_guard guard(DispatcherLock());
        SetSignalledLocked(false);
    }
    // Takes no lock itself, unlike Set and Reset: the caller must hold DispatcherLock already. An
    // auto-reset event drops its signal here; a manual-reset event keeps it until Reset.
    void OnWaitSatisfiedLocked() override {
        if (!m_manualReset) SetSignalledLocked(false);
    }

private:
    const bool m_manualReset;
};

// Runs `action` on the event behind `handle`, whether it lives in this process or is shared.
template <class Action>
BOOL WithEvent(HANDLE handle, Action action) {
    // A null result fails both casts as well, so it ends in ERROR_INVALID_HANDLE just like an
    // object of another kind.
    const auto object = LookupHandle(handle);
    if (auto* local = dynamic_cast<EventObject*>(object.get())) {
        action(*local);
        return TRUE;
    }
    if (auto* shared = dynamic_cast<SharedEventObject*>(object.get())) {
        action(*shared);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

}  // namespace
}  // namespace platform

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name == nullptr || *name == 0) {
        SetLastError(ERROR_SUCCESS);
        return platform::InsertHandle(
            std::make_shared<platform::EventObject>(manualReset != FALSE, initialState != FALSE));
    }
    const auto fileName = platform::SharedObjectFileName("evt", name);
    if (!fileName) return nullptr;
    bool existed = false;
    auto event = platform::SharedEventObject::Create(*fileName, manualReset != FALSE, initialState != FALSE, existed);
    if (!event) return nullptr;
    HANDLE handle = platform::InsertHandle(std::move(event));
    // Set after the handle is inserted, so that this is the value the caller reads. Both outcomes
    // return the handle; the last error alone tells a new event from an existing one.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name == nullptr) return CreateEventW(attributes, manualReset, initialState, nullptr);
    const std::wstring wide = platform::Utf8ToWide(name);
    return CreateEventW(attributes, manualReset, initialState, wide.c_str());
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto fileName = platform::SharedObjectFileName("evt", name);
    if (!fileName) return nullptr;
    auto event = platform::SharedEventObject::Open(*fileName);
    return event ? platform::InsertHandle(std::move(event)) : nullptr;
}

HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    if (name == nullptr) return OpenEventW(desiredAccess, inheritHandle, nullptr);
    const std::wstring wide = platform::Utf8ToWide(name);
    return OpenEventW(desiredAccess, inheritHandle, wide.c_str());
}

BOOL SetEvent(HANDLE event) {
    return platform::WithEvent(event, [](auto& object) { object.Set(); });
}

BOOL ResetEvent(HANDLE event) {
    return platform::WithEvent(event, [](auto& object) { object.Reset(); });
}
