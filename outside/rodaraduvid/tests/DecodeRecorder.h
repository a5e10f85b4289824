// An IDecodeResult that records what Rodaraduvid reports, for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "outside/rodaraduvid/IDecodeResult.h"
#include "outside/rodaraduvid/IPictureSource.h"
#include "outside/rodaraduvid/tests/TestPicture.h"

namespace testing_support {

class DecodeRecorder : public IDecodeResult {
public:
    void OnDecodeResult(const unsigned char* block) override {
        std::lock_guard guard(m_lock);
        LinkBlockBytes bytes;
        std::memcpy(bytes.data(), block, bytes.size());
        blocks.push_back(bytes);
        m_changed.notify_all();
    }
    int OnDecoderQuery(int, int) override { return 0; }
    void OnDecoderStatus(int status) override {
        std::lock_guard guard(m_lock);
        statuses.push_back(status);
        m_changed.notify_all();
    }
    void OnRemoteMouse(int x, int y, int flags) override {
        std::lock_guard guard(m_lock);
        pointers.push_back({x, y, flags});
        m_changed.notify_all();
    }

    // Waits up to 20 s (a loaded machine) for `done` (checked under the lock).
    template <class Pred>
    bool WaitFor(Pred done) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), done);
    }

    // Copies taken under the lock, for threads other than the reporting one.
    std::vector<int> Statuses() {
        std::lock_guard guard(m_lock);
        return statuses;
    }
    std::vector<LinkBlockBytes> Blocks() {
        std::lock_guard guard(m_lock);
        return blocks;
    }
    std::vector<PicturePointer> Pointers() {
        std::lock_guard guard(m_lock);
        return pointers;
    }

    std::vector<LinkBlockBytes> blocks;
    std::vector<int> statuses;
    std::vector<PicturePointer> pointers;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

}  // namespace testing_support
