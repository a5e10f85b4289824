// The output device behind the mixers; opened by the first BASS_Init, closed by the last
// BASS_Free. Renders every playing mixer, summed and clipped.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/Bass.h"

typedef struct _snd_pcm snd_pcm_t;

namespace platform::audio {

class Mixer;

class OutputDevice {
public:
    static OutputDevice& Instance();

    // Reference-counted: the first call opens the device. Returns a BASS error code.
    int Open();
    // false when not open; the last call closes it.
    bool Close();
    bool IsOpen() const;
    AudioOutput Current() const;
    void Choose(AudioOutput output);

    void Attach(const std::shared_ptr<Mixer>& mixer);
    void Detach(const Mixer* mixer);
    std::int64_t LatencyFrames() const { return m_latency.load(); }

    // Manual clock.
    void Advance(DWORD frames, DWORD block);

private:
    OutputDevice() = default;
    void RenderBlock(std::int16_t* out, DWORD frames);
    void RunNull();
    void RunAlsa();
    void StopThread();

    // Held through the whole of Open and Close, so that one runs at a time: the last Close
    // waits for the device thread without m_mutex (the thread renders under it), and an Open
    // or Close meanwhile waits until the device is wholly closed.
    std::mutex m_openCloseMutex;
    mutable std::mutex m_mutex;
    int m_references = 0;                            // guarded by m_mutex
    AudioOutput m_chosen = AudioOutput::Automatic;   // guarded by m_mutex
    AudioOutput m_current = AudioOutput::Automatic;  // guarded by m_mutex
    std::vector<std::weak_ptr<Mixer>> m_mixers;      // guarded by m_mutex
    // Opened under m_openCloseMutex and m_mutex before the device thread starts and closed
    // under m_openCloseMutex after it has ended; the device thread alone uses it in between.
    snd_pcm_t* m_pcm = nullptr;
    // Started by the first Open, joined by the last Close; guarded by m_openCloseMutex.
    std::thread m_thread;
    std::atomic<bool> m_stop{false};           // atomic: tells the device thread to end
    std::atomic<std::int64_t> m_latency{0};    // atomic: written by the device thread
    std::mutex m_renderMutex;  // one render at a time
};

}  // namespace platform::audio
