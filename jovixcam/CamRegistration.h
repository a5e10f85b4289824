// CCamRegistration: what DllRegisterServer and DllUnregisterServer do: the module's
// classes as in-process servers ("ThreadingModel" "Both") and the filter as the video
// input device "Dezodu" (filter mapper, merit MERIT_DO_NOT_USE).
#pragma once

#include <string>

#include "platform/kernel/HResult.h"

class CCamRegistration {
public:
    // `modulePath`: the plug-in's absolute path. The first failure is the result.
    static HRESULT Register(const std::wstring& modulePath);
    // Removes the device entry first and the class entries last; missing entries are no error.
    static HRESULT Unregister();
};
