#include "outside/rodaraduvid/Rodaraduvid.h"

#include <mutex>
#include <new>

#include "outside/rodaraduvid/StripWatcher.h"
#include "outside/rodaraduvid/WindowPicture.h"

namespace {

struct Watching {
    // Guarded by `lock`.
    std::mutex lock;
    RodaraduvidSourceFactory factory;
    std::unique_ptr<CStripWatcher> watcher;
    HWND window = nullptr;
};

Watching& State() {
    static Watching state;
    return state;
}

}  // namespace

void RodaraduvidSetSourceFactory(RodaraduvidSourceFactory factory) {
    Watching& state = State();
    std::lock_guard guard(state.lock);
    state.factory = std::move(factory);
}

extern "C" {

int RodaraduvidStart(HWND window, IDecodeResult* callback) {
    if (window == nullptr || callback == nullptr) return RODARADUVID_E_INVALID_ARG;
    Watching& state = State();
    std::lock_guard guard(state.lock);
    if (state.watcher && !state.watcher->Ended() && state.window == window && state.watcher->Callback() == callback)
        return RODARADUVID_ALREADY_WATCHING;
    if (state.watcher) {
        state.watcher->Stop();
        state.watcher.reset();
    }
    try {
        std::unique_ptr<IPictureSource> source = state.factory ? state.factory(window) : nullptr;
        if (!source) source = CWindowPicture::Create(window);
        if (!source) return RODARADUVID_E_NO_PICTURE;
        auto watcher = std::make_unique<CStripWatcher>(std::move(source), callback);
        if (!watcher->Start()) return RODARADUVID_E_THREAD;
        state.watcher = std::move(watcher);
        state.window = window;
    } catch (const std::bad_alloc&) {
        return RODARADUVID_E_NO_MEMORY;
    }
    return RODARADUVID_OK;
}

void RodaraduvidStop() {
    Watching& state = State();
    std::unique_ptr<CStripWatcher> watcher;
    {
        std::lock_guard guard(state.lock);
        watcher = std::move(state.watcher);
        state.window = nullptr;
    }
    if (watcher) watcher->Stop();
}

void RodaraduvidNoteSentBlock(const IDecodeResult* callback, const unsigned char* block) {
    CStripWatcher::NoteSentBlock(callback, block);
}

void RodaraduvidForgetSentBlocks(const IDecodeResult* callback) { CStripWatcher::ForgetSentBlocks(callback); }

}  // extern "C"
