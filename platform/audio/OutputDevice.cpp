/*
 * Renders the attached mixers in 10 ms blocks on one device thread, which the first Open starts
 * and the last Close joins. The thread is paced either by ALSA's blocking writes or by a clock
 * when there is no sound card; Advance renders on the caller's thread instead. Both paths go
 * through RenderBlock under m_renderMutex. Where locks nest, m_openCloseMutex or m_renderMutex is
 * taken before m_mutex.
 */
#include "platform/audio/OutputDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/audio/Mixer.h"

namespace platform::audio {
namespace {

constexpr DWORD kPeriodFrames = 441;  // 10 ms

// Swallows ALSA's messages, which its default handler prints to stderr, for example on a machine
// without a sound card.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

OutputDevice& OutputDevice::Instance() {
    // Never deleted: destroying a std::thread that is still joinable at exit would terminate the
    // process.
    static OutputDevice* device = new OutputDevice();  // lives as long as the process
    return *device;
}

void OutputDevice::Choose(AudioOutput output) {
    std::lock_guard lock(m_mutex);
    // Read only when the count goes from zero to one, so an open device keeps its output until it
    // is closed and opened again.
    m_chosen = output;
}

AudioOutput OutputDevice::Current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

bool OutputDevice::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_references > 0;
}

int OutputDevice::Open() {
    std::lock_guard openClose(m_openCloseMutex);
    std::lock_guard lock(m_mutex);
    // Later calls only add a reference, each to be matched by a Close.
    if (m_references++ > 0)
        return BASS_OK;
    AudioOutput output = m_chosen;
    // The environment variable gives way to an explicit Choose.
    if (const char* env = std::getenv("DEZODU_AUDIO_OUTPUT"); env && std::strcmp(env, "null") == 0 &&
                                                               output == AudioOutput::Automatic)
        output = AudioOutput::Null;
    if (output == AudioOutput::Automatic) {
        snd_lib_error_set_handler(&QuietAlsa);
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) == 0) {
            // Allows ALSA to resample and asks for 60000 µs of latency: 2646 frames, or six
            // periods.
            if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, Mixer::kChannels,
                                   Mixer::kRate, 1, 60000) == 0) {
                m_pcm = pcm;
            } else {
                snd_pcm_close(pcm);
            }
        }
        // A card that cannot be opened or set up falls back to the silent output, so Open still
        // succeeds.
        output = m_pcm ? AudioOutput::Automatic : AudioOutput::Null;
    }
    m_current = output;
    // The previous Close left this true, and a new thread would end at once. The latency is
    // cleared as well because RunNull never writes it.
    m_stop = false;
    m_latency = 0;
    // An output other than these two starts no thread; blocks are then rendered only through
    // Advance.
    if (output == AudioOutput::Automatic)
        m_thread = std::thread([this] { RunAlsa(); });
    else if (output == AudioOutput::Null)
        m_thread = std::thread([this] { RunNull(); });
    return BASS_OK;
}

void OutputDevice::StopThread() {
    m_stop = true;
    // Not joinable when Open started no thread. After the join m_thread is empty, so the next Open
    // may assign to it.
    if (m_thread.joinable())
        m_thread.join();
}

bool OutputDevice::Close() {
    std::lock_guard openClose(m_openCloseMutex);
    std::unique_lock lock(m_mutex);
    if (m_references == 0)
        return false;
    if (--m_references > 0)
        return true;
    lock.unlock();  // the device thread renders under m_mutex until it sees the stop
    StopThread();
    lock.lock();
    if (m_pcm) {
        // Drops what is still queued rather than playing it out. The thread has ended, so no write
        // can be using the handle.
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    m_current = AudioOutput::Automatic;
    return true;
}

void OutputDevice::Attach(const std::shared_ptr<Mixer>& mixer) {
    std::lock_guard lock(m_mutex);
    m_mixers.push_back(mixer);
}

void OutputDevice::Detach(const Mixer* mixer) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_mixers, [mixer](const std::weak_ptr<Mixer>& m) {
        // Entries whose mixer is already gone are removed along the way.
        auto locked = m.lock();
        return !locked || locked.get() == mixer;
    });
}

void OutputDevice::RenderBlock(std::int16_t* out, DWORD frames) {
    // Strong references keep the mixers alive through the block after m_mutex is released. A mixer
    // held by its own Lock thus delays the render without blocking Attach or Detach.
    std::vector<std::shared_ptr<Mixer>> mixers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& weak : m_mixers)
            if (auto mixer = weak.lock())
                mixers.push_back(std::move(mixer));
    }
    std::vector<std::int32_t> mix(static_cast<size_t>(frames) * Mixer::kChannels, 0);
    for (const auto& mixer : mixers)
        mixer->Render(mix.data(), frames);
    // Clipping comes after the whole sum: 30000 + 10000 becomes 32767, where a plain cast would
    // wrap to -25536.
    for (size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(mix[i], -32768, 32767));
}

void OutputDevice::Advance(DWORD frames, DWORD block) {
    std::lock_guard render(m_renderMutex);
    // A block of 0 would never reduce `frames`. With 1000 frames and a block of 441 the renders
    // are 441, 441 and 118.
    block = std::max<DWORD>(1, block);
    std::vector<std::int16_t> out(static_cast<size_t>(block) * Mixer::kChannels);
    while (frames > 0) {
        const DWORD n = std::min(frames, block);
        RenderBlock(out.data(), n);
        frames -= n;
    }
}

void OutputDevice::RunNull() {
    std::vector<std::int16_t> out(static_cast<size_t>(kPeriodFrames) * Mixer::kChannels);
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000LL * kPeriodFrames / Mixer::kRate);
    while (!m_stop) {
        {
            std::lock_guard render(m_renderMutex);
            RenderBlock(out.data(), kPeriodFrames);
        }
        // Counted from the previous deadline, not from now, so rendering time does not add up to
        // drift; after a delay the loop catches up without sleeping.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

void OutputDevice::RunAlsa() {
    std::vector<std::int16_t> out(static_cast<size_t>(kPeriodFrames) * Mixer::kChannels);
    while (!m_stop) {
        {
            std::lock_guard render(m_renderMutex);
            RenderBlock(out.data(), kPeriodFrames);
        }
        const std::int16_t* data = out.data();
        snd_pcm_uframes_t left = kPeriodFrames;
        while (left > 0 && !m_stop) {
            const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, data, left);
            if (written < 0) {
                // Recovers from an underrun or a suspend and retries the same data; if that fails,
                // the rest of the block is dropped.
                if (snd_pcm_recover(m_pcm, static_cast<int>(written), 1) < 0)
                    break;
                continue;
            }
            left -= static_cast<snd_pcm_uframes_t>(written);
            // A short write continues where it stopped: after 300 of 441 frames, 141 are left and
            // `data` moves on 600 samples.
            data += written * Mixer::kChannels;
        }
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) == 0)
            m_latency = delay;
    }
}

}  // namespace platform::audio

void platform::SetAudioOutput(AudioOutput output) {
    audio::OutputDevice::Instance().Choose(output);
}

platform::AudioOutput platform::CurrentAudioOutput() {
    return audio::OutputDevice::Instance().Current();
}

void platform::AdvanceAudioClock(DWORD frames, DWORD block) {
    // Runs on the calling thread: on return the blocks are rendered and the syncs they reached
    // have fired.
    audio::OutputDevice::Instance().Advance(frames, block);
}
