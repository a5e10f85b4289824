/*
 * Hands pictures and pointer reports from a feeding side to its sources through one shared, locked
 * state. Feeding replaces the picture and raises a sequence number; a source waits until that
 * number differs from the last one it saw, so pictures fed in between are skipped. Pointer reports
 * are queued instead, and each goes to one source only.
 */
#include "outside/rodaraduvid/LoopbackPicture.h"

#include <chrono>
#include <cstring>

struct CLoopbackPicture::Shared {
    // Guarded by `lock`.
    std::mutex lock;
    std::condition_variable fed;
    std::vector<std::uint8_t> pixels;
    StripPicture picture;
    unsigned sequence = 0;
    std::deque<PicturePointer> pointers;
};

class CLoopbackPicture::Source : public IPictureSource {
public:
    explicit Source(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    bool NextPicture(int timeoutMs, StripPicture& picture) override {
        std::unique_lock guard(m_shared->lock);
        if (!m_shared->fed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_shared->sequence != m_seen; }))
            return false;
        m_seen = m_shared->sequence;
        // Copied under the lock, so that the next Feed cannot change the pixels while the caller
        // reads them.
        m_copy = m_shared->pixels;
        picture = m_shared->picture;
        picture.pixels = m_copy.data();
        return true;
    }

    bool NextPointer(PicturePointer& pointer) override {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->pointers.empty()) return false;
        pointer = m_shared->pointers.front();
        m_shared->pointers.pop_front();
        return true;
    }

private:
    std::shared_ptr<Shared> m_shared;
    // 0 means nothing seen, so a new source gets a picture fed before it was created.
    unsigned m_seen = 0;
    std::vector<std::uint8_t> m_copy;
};

CLoopbackPicture::CLoopbackPicture() : m_shared(std::make_shared<Shared>()) {}

void CLoopbackPicture::Feed(const std::uint8_t* pixels, int width, int height, int stride, StripPixelFormat format) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride <= 0) return;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->pixels.assign(pixels, pixels + static_cast<std::size_t>(stride) * height);
        // Set after the assign, which may move the pixels to new storage.
        m_shared->picture = {m_shared->pixels.data(), width, height, stride, format};
        ++m_shared->sequence;
    }
    // Outside the lock, so that a woken source does not have to wait for it again.
    m_shared->fed.notify_all();
}

void CLoopbackPicture::Point(int x, int y, int flags) {
    std::lock_guard guard(m_shared->lock);
    m_shared->pointers.push_back({x, y, flags});
}

// The source holds its own reference to the state and may outlive the loopback.
std::unique_ptr<IPictureSource> CLoopbackPicture::CreateSource() { return std::make_unique<Source>(m_shared); }
