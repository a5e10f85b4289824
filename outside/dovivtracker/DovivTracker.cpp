/*
 * Keeps one face finder for the whole process behind C calls, and holds one mutex while a call
 * uses it. Initialising loads the cascade, starting resets the finder and lets frames through,
 * tracking feeds it a frame, and the getters copy out what it holds. Stopping keeps the loaded
 * finder for another start; destroying drops it, so it must be initialised again.
 */
#include "outside/dovivtracker/DovivTracker.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "outside/dovivtracker/FaceFinder.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

namespace {

// `started` is true only while `finder` is set: starting refuses without one, and destroying
// clears both under the lock. Tracking and reading the transformation rely on this and use the
// finder without testing it.
struct TrackerState {
    std::mutex lock;
    // Guarded by `lock`.
    std::string cascadeFolder = DOVIVTRACKER_DEFAULT_CASCADE_FOLDER;
    std::unique_ptr<dovivtracker::CFaceFinder> finder;  // set by Initialize
    bool started = false;
};

TrackerState& State() {
    static TrackerState state;
    return state;
}

}  // namespace

extern "C" {

BOOL doviv_InitializeFaceTracker() {
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    // A loaded finder is kept, so a new cascade folder takes effect only after a destroy.
    if (state.finder) return TRUE;
    auto finder = std::make_unique<dovivtracker::CFaceFinder>();
    if (!finder->Load(state.cascadeFolder + "/haarcascade_frontalface_default.xml")) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Stored only once loaded, so a failed call leaves the tracker uninitialised and can be
    // repeated.
    state.finder = std::move(finder);
    return TRUE;
}

BOOL doviv_StartFaceTracking() {
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.finder) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    state.finder->Reset();
    state.started = true;
    return TRUE;
}

BOOL doviv_TrackFace(const ImageDescriptor* frame) {
    if (frame == nullptr || frame->data == nullptr) return FALSE;
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.started) return FALSE;
    return state.finder->Track(frame->data, frame->width, frame->height, frame->stride) ? TRUE : FALSE;
}

BOOL doviv_GetTransformation(void* transformation) {
    if (transformation == nullptr) return FALSE;
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    DovivTransformation t;
    std::memset(&t, 0, sizeof t);
    if (state.started) t = state.finder->Transformation();
    // When not started, the caller gets zeros and FALSE, not its old bytes.
    std::memcpy(transformation, &t, sizeof t);
    return (t.flags & DovivTransformation::kFaceValid) != 0 ? TRUE : FALSE;
}

BOOL doviv_GetFocalLength(float* focalX, float* focalY) {
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    const float width = state.finder ? static_cast<float>(state.finder->FrameWidth()) : 0.0f;
    // A 60 degree wide view with square pixels.
    const float focal = 0.866f * width;
    if (focalX != nullptr) *focalX = focal;
    if (focalY != nullptr) *focalY = focal;
    return width > 0 ? TRUE : FALSE;
}

BOOL doviv_StopFaceTracking() {
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    state.started = false;
    if (state.finder) state.finder->Reset();
    return TRUE;
}

BOOL doviv_DestroyFaceTracker() {
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    state.started = false;
    state.finder.reset();
    return TRUE;
}

void doviv_SetCascadeFolder(const char* folder) {
    TrackerState& state = State();
    std::lock_guard guard(state.lock);
    state.cascadeFolder = folder != nullptr ? folder : DOVIVTRACKER_DEFAULT_CASCADE_FOLDER;
}

}  // extern "C"
