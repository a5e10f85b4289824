/*
 * Forwards the exported C calls to a single CEngine, or for the error text to its static
 * LastError. The unnamed int of Init is ignored and the result of Render is only zeroed; success
 * or failure travels in the returned int.
 */
#include "outside/doviv3dengine/Doviv3Dengine.h"

#include "outside/doviv3dengine/Engine.h"

namespace doviv3d {

CEngine& TheEngine();
CEngine& TheEngine() {
    // Constructed at the first call; the language lets only one thread do it, so callers on
    // different threads get the same engine.
    static CEngine engine;
    return engine;
}

}  // namespace doviv3d

using doviv3d::TheEngine;

extern "C" {

int Doviv3DengineInit(const ImageDescriptor* image, int, const FaceData* face) { return TheEngine().Init(image, face); }

int Doviv3DengineRender(const ImageDescriptor* input, const ImageDescriptor* output, const FaceData* face,
                        std::uint8_t* linkData, LinkMouseState* mouse, int* result) {
    if (result != nullptr) *result = 0;
    return TheEngine().Render(input, output, face, linkData, mouse);
}

int Doviv3DengineClose() { return TheEngine().Close(); }

int Doviv3DengineAddParametrizedAccessory(const char* path, const AccessoryParams* params) {
    return TheEngine().Add(path, params);
}

int Doviv3DengineAnimateAccessory(const char* systemName) { return TheEngine().Animate(systemName); }

int Doviv3DengineRemoveAccessory(const char* systemName) { return TheEngine().Remove(systemName); }

const char* Doviv3DengineGetLastError() { return doviv3d::CEngine::LastError().c_str(); }

}  // extern "C"
