// CAudioCapture: the sound of a recording. A thread reads an ALSA capture device (by its
// name, as the device hints list it) as 16-bit stereo at 44.1 kHz and hands blocks of
// samples on; with no device it hands on silence. Blocks never come faster than the
// clock: a device that runs ahead of it (ALSA's "null", a "file" device with an input
// file) is held back, so the sound keeps in step with the video.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CAudioCapture {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBlockFrames = 1024;

    // Interleaved samples, kChannels per frame; called on the capture thread.
    using Sink = std::function<void(const std::int16_t* samples, int frames)>;

    CAudioCapture();
    ~CAudioCapture();
    CAudioCapture(const CAudioCapture&) = delete;
    CAudioCapture& operator=(const CAudioCapture&) = delete;

    // The names of the ALSA PCM devices that can capture, in the order of the hints.
    static std::vector<std::string> DeviceNames();

    // Opens `device` (empty: silence) and starts the thread. False with `error` in words
    // when the device cannot be opened or set to the format.
    bool Start(const std::string& device, Sink sink, std::string& error);
    // Stops and joins the thread; harmless when not started.
    void Stop();
    // Set when the device failed while recording (the rest is silence).
    bool Failed() const { return m_failed; }

private:
    void Run();

    struct Device;
    // Set by Start before the thread starts and let go after Stop has joined it; the
    // thread alone uses them in between.
    std::unique_ptr<Device> m_device;
    Sink m_sink;
    std::thread m_thread;  // the owner's thread alone (Start and Stop)
    std::atomic<bool> m_stop{false};    // atomic
    std::atomic<bool> m_failed{false};  // atomic
};
