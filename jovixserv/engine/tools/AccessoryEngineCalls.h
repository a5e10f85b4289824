// The 3D engine's accessory calls as the tool manager makes them: the engine's own
// functions, or others given for a test.
#pragma once

#include <functional>

#include "jovixserv/engine/records/AccessoryParams.h"

struct AccessoryEngineCalls {
    std::function<int(const char* path, const AccessoryParams* params)> add;
    std::function<int(const char* systemName)> animate;
    std::function<int(const char* systemName)> remove;

    // Doviv3DengineAddParametrizedAccessory, Doviv3DengineAnimateAccessory and
    // Doviv3DengineRemoveAccessory.
    static AccessoryEngineCalls Engine();
};
