// The module's count of live objects and server locks, for DllCanUnloadNow.
#pragma once

#include <atomic>

namespace razazaza {

std::atomic<long>& ModuleCount();

// Counts one live object of the module for as long as it exists.
class CModuleObject {
public:
    CModuleObject() { ++ModuleCount(); }
    ~CModuleObject() { --ModuleCount(); }
    CModuleObject(const CModuleObject&) = delete;
    CModuleObject& operator=(const CModuleObject&) = delete;
};

}  // namespace razazaza
