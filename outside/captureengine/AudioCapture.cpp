/*
 * Captures sound on a thread and passes it to a sink, with the steady clock setting the pace.
 * Start opens and configures the device on the caller's thread, so those errors come back
 * directly, and then launches Run. Run loops over reading or silence until Stop raises a flag.
 * Stop joins the thread before the device is closed, and Start calls Stop first, so one object
 * never has two threads.
 */
#include "outside/captureengine/AudioCapture.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdlib>

namespace {

// ALSA writes its own complaints to stderr; the engine reports failures itself.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// The static initialiser runs once even when several threads arrive together. The handler it sets
// applies to the whole process.
void SilenceAlsa() {
    static const bool done = [] {
        snd_lib_error_set_handler(&Quiet);
        return true;
    }();
    (void)done;
}

}  // namespace

struct CAudioCapture::Device {
    snd_pcm_t* pcm = nullptr;
    ~Device() {
        if (pcm != nullptr) snd_pcm_close(pcm);
    }
};

CAudioCapture::CAudioCapture() = default;

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here.
CAudioCapture::~CAudioCapture() { Stop(); }

std::vector<std::string> CAudioCapture::DeviceNames() {
    SilenceAlsa();
    std::vector<std::string> names;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return names;
    // The hint list ends with a null pointer. The strings taken from each hint belong to the
    // caller and are freed one by one, while the list has its own release call.
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        // No IOID: the device plays and captures.
        if (name != nullptr && (direction == nullptr || std::string(direction) == "Input")) names.emplace_back(name);
        std::free(name);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    return names;
}

bool CAudioCapture::Start(const std::string& device, Sink sink, std::string& error) {
    Stop();
    SilenceAlsa();
    m_device.reset();
    if (!device.empty()) {
        auto opened = std::make_unique<Device>();
        int result = snd_pcm_open(&opened->pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
        if (result < 0) {
            // Keeps the destructor of Device from closing a handle that was never opened.
            opened->pcm = nullptr;
            error = "The audio device \"" + device + "\" cannot be opened: " + snd_strerror(result) + ".";
            return false;
        }
        // 0.5 s of latency: the thread reads blocks of kBlockFrames.
        result = snd_pcm_set_params(opened->pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                                    kRate, 1, 500000);
        // Returning here destroys `opened`, which closes the device. m_device is set only once the
        // format is accepted.
        if (result < 0) {
            error = "The audio device \"" + device + "\" does not record 16-bit stereo at 44.1 kHz: " +
                    snd_strerror(result) + ".";
            return false;
        }
        m_device = std::move(opened);
    }
    // The sink and the flags are set before the thread exists, so Run sees them without a lock.
    m_sink = std::move(sink);
    m_stop = false;
    m_failed = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CAudioCapture::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_device.reset();
}

void CAudioCapture::Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<std::int16_t> block(static_cast<size_t>(kBlockFrames) * kChannels);
    const Clock::time_point start = Clock::now();
    long long delivered = 0;  // frames handed on
    snd_pcm_t* pcm = m_device ? m_device->pcm : nullptr;
    // Waiting does not start a capture stream, so it is started explicitly.
    if (pcm != nullptr) snd_pcm_start(pcm);
    while (!m_stop) {
        // Hold back what would run ahead of the clock by more than one block.
        const auto ahead = std::chrono::microseconds((delivered - kBlockFrames) * 1000000LL / kRate) -
                           std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        // One block lasts about 23.2 ms. With 2048 frames delivered, the next block waits until
        // 23219 microseconds have passed since the start. With 0 or 1024 delivered it goes at
        // once. Sleeping at most 20 ms at a time lets the loop notice m_stop.
        if (ahead.count() > 0) {
            std::this_thread::sleep_for(std::min<std::chrono::microseconds>(ahead, std::chrono::milliseconds(20)));
            continue;
        }
        int frames = kBlockFrames;
        if (pcm != nullptr && !m_failed) {
            // Waits at most 100 ms, so Stop is seen soon.
            const int ready = snd_pcm_wait(pcm, 100);
            if (ready == 0) continue;
            // An error from the wait is carried in `got`, so it takes the same path as an error
            // from the read.
            snd_pcm_sframes_t got = ready < 0 ? ready : snd_pcm_readi(pcm, block.data(), kBlockFrames);
            if (got == -EAGAIN) continue;
            if (got < 0) got = snd_pcm_recover(pcm, static_cast<int>(got), 1) < 0 ? got : 0;
            if (got < 0) {
                m_failed = true;  // the rest is silence
                continue;
            }
            if (got == 0) continue;
            frames = static_cast<int>(got);
        } else {
            // Reached without a device and after a failure. The block is cleared each time because
            // earlier reads may have left samples in it.
            std::fill(block.begin(), block.end(), 0);
        }
        m_sink(block.data(), frames);
        // Counts the frames really handed on, so short reads do not upset the pacing.
        delivered += frames;
    }
    if (pcm != nullptr) snd_pcm_drop(pcm);
}
