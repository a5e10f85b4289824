// Wrappers::CEventHandle: owns one event handle.
#pragma once

#include "platform/kernel/Event.h"

namespace Wrappers {

// Copying is deleted because the destructor closes the handle, and two owners would close it
// twice.
class CEventHandle {
public:
    // A failed creation does not throw: the handle stays null, and Set then returns false.
    CEventHandle(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name)
        : m_handle(CreateEventW(attributes, manualReset, initialState, name)) {}
    ~CEventHandle() {
        if (m_handle != nullptr) CloseHandle(m_handle);
    }
    CEventHandle(const CEventHandle&) = delete;
    CEventHandle& operator=(const CEventHandle&) = delete;

    HANDLE GetHandle() const { return m_handle; }
    bool Set() { return m_handle != nullptr && SetEvent(m_handle) != FALSE; }

private:
    HANDLE m_handle;
};

}  // namespace Wrappers
