#include "platform/kernel/Event.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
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
    void OnWaitSatisfiedLocked() override {
        if (!m_manualReset) SetSignalledLocked(false);
    }

private:
    const bool m_manualReset;
};

// Named events of this process. Entries are weak: the event ends with its last handle.
struct EventNames {
    std::mutex lock;
    std::map<std::wstring, std::weak_ptr<EventObject>> events;
};

EventNames& Names() {
    static EventNames* names = new EventNames;
    return *names;
}

}  // namespace
}  // namespace platform

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    using platform::EventObject;
    if (name == nullptr || *name == 0) {
        SetLastError(ERROR_SUCCESS);
        return platform::InsertHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
    }
    auto& names = platform::Names();
    std::lock_guard guard(names.lock);
    auto& slot = names.events[name];
    if (auto existing = slot.lock()) {
        HANDLE h = platform::InsertHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    auto event = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    slot = event;
    SetLastError(ERROR_SUCCESS);
    return platform::InsertHandle(std::move(event));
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
    auto& names = platform::Names();
    std::lock_guard guard(names.lock);
    auto it = names.events.find(name);
    auto existing = it == names.events.end() ? nullptr : it->second.lock();
    if (!existing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return platform::InsertHandle(existing);
}

BOOL SetEvent(HANDLE event) {
    auto object = platform::LookupHandleAs<platform::EventObject>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = platform::LookupHandleAs<platform::EventObject>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Reset();
    return TRUE;
}
