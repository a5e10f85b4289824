// A mixer: plays its source streams at 44100 Hz stereo 16-bit through the output device.
// Its lock (BASS_ChannelLock) is held while it renders, so a locked mixer renders nothing.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/Bass.h"

struct SwrContext;

namespace platform::audio {

class Stream;

class Mixer {
public:
    static constexpr DWORD kRate = 44100;
    static constexpr DWORD kChannels = 2;

    explicit Mixer(DWORD handle) : m_handle(handle) {}
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    DWORD Handle() const { return m_handle; }

    // The caller's lock; Unlock fails unless the calling thread holds it.
    void Lock();
    bool Unlock();

    bool AddSource(std::shared_ptr<Stream> stream);
    bool RemoveSource(const Stream& stream);

    void Play();
    void Stop();
    bool Playing() const;
    // Bytes played since the last SetPosition(0); `latencyFrames` are still queued in the device.
    QWORD Position(std::int64_t latencyFrames) const;
    void ResetPosition();

    // Adds `frames` stereo frames of every source into `mix` when playing.
    void Render(std::int32_t* mix, DWORD frames);

private:
    struct Source {
        std::shared_ptr<Stream> stream;
        SwrContext* converter = nullptr;  // only when the stream is not 44100 Hz stereo
        std::vector<std::int16_t> pending;
        std::vector<std::int16_t> input;
    };
    static void FreeConverter(Source& source);
    DWORD Pull(Source& source, std::int16_t* out, DWORD frames);

    const DWORD m_handle;
    // Held by the caller's Lock and by every method below; every field from here on is
    // guarded by it.
    mutable std::recursive_mutex m_lock;
    std::thread::id m_lockOwner;
    int m_userLocks = 0;
    std::vector<Source> m_sources;
    bool m_playing = false;
    QWORD m_played = 0;  // frames
    std::vector<std::int16_t> m_buffer;  // the render's scratch
};

}  // namespace platform::audio
