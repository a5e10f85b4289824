/*
 * Binds the accessory calls to the 3D engine's own functions, in the order add, animate, remove.
 */
#include "jovixserv/engine/tools/AccessoryEngineCalls.h"

#include "outside/doviv3dengine/Doviv3Dengine.h"

AccessoryEngineCalls AccessoryEngineCalls::Engine() {
    return {&Doviv3DengineAddParametrizedAccessory, &Doviv3DengineAnimateAccessory, &Doviv3DengineRemoveAccessory};
}
