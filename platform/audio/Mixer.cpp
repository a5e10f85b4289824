/*
 * Sums source streams into a 32-bit buffer as 44100 Hz stereo. Render asks Pull for the same
 * number of frames from each source; Pull reads the stream directly or, when its format differs,
 * through a converter whose surplus waits in `pending`. Control methods and Render share one
 * recursive lock, so a thread between Lock and Unlock can still change the sources while rendering
 * waits. Position is derived from the frames rendered, not from what the streams have read.
 */
#include "platform/audio/Mixer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

#include "platform/audio/Stream.h"

namespace platform::audio {

Mixer::~Mixer() {
    for (Source& source : m_sources)
        FreeConverter(source);
}

void Mixer::FreeConverter(Source& source) {
    if (source.converter)
        swr_free(&source.converter);
}

void Mixer::Lock() {
    // The mutex comes first because the owner and count below it are guarded by it.
    m_lock.lock();
    m_lockOwner = std::this_thread::get_id();
    ++m_userLocks;
}

bool Mixer::Unlock() {
    // Succeeds when the mutex is free or already this thread's, since it is recursive; either way
    // the owner fields can then be read under the lock.
    if (!m_lock.try_lock())
        return false;  // another thread holds it
    const bool mine = m_userLocks > 0 && m_lockOwner == std::this_thread::get_id();
    if (mine && --m_userLocks == 0)
        m_lockOwner = std::thread::id();
    // This undoes the try_lock above; the second unlock gives back the level that Lock took. After
    // two Locks the count goes 2, 1, 0, and the owner is cleared only at 0.
    m_lock.unlock();
    if (mine)
        m_lock.unlock();
    return mine;
}

bool Mixer::AddSource(std::shared_ptr<Stream> stream) {
    std::lock_guard lock(m_lock);
    Source source;
    if (stream->Rate() != kRate || stream->Channels() != kChannels) {
        AVChannelLayout in{};
        AVChannelLayout out{};
        av_channel_layout_default(&in, static_cast<int>(stream->Channels()));
        av_channel_layout_default(&out, static_cast<int>(kChannels));
        if (swr_alloc_set_opts2(&source.converter, &out, AV_SAMPLE_FMT_S16, kRate, &in, AV_SAMPLE_FMT_S16,
                                static_cast<int>(stream->Rate()), 0, nullptr) < 0 ||
            swr_init(source.converter) < 0) {
            // A failed swr_init leaves an allocated context behind, which Source has no destructor
            // to free.
            FreeConverter(source);
            return false;
        }
    }
    source.stream = std::move(stream);
    // The move copies the raw converter pointer; as Source frees nothing itself, the local going
    // out of scope leaves the stored converter intact.
    m_sources.push_back(std::move(source));
    return true;
}

bool Mixer::RemoveSource(const Stream& stream) {
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_sources.begin(), m_sources.end(),
                           [&](const Source& s) { return s.stream.get() == &stream; });
    if (it == m_sources.end())
        return false;
    FreeConverter(*it);
    m_sources.erase(it);
    return true;
}

void Mixer::Play() {
    std::lock_guard lock(m_lock);
    m_playing = true;
}

void Mixer::Stop() {
    std::lock_guard lock(m_lock);
    m_playing = false;
}

bool Mixer::Playing() const {
    std::lock_guard lock(m_lock);
    return m_playing;
}

QWORD Mixer::Position(std::int64_t latencyFrames) const {
    std::lock_guard lock(m_lock);
    // Queued frames are not yet heard. With 4410 played and 441 queued, a playing mixer reports
    // 3969 frames, or 15876 bytes. The clamp below keeps an early negative value from turning into
    // a huge unsigned one.
    const std::int64_t heard = static_cast<std::int64_t>(m_played) - (m_playing ? latencyFrames : 0);
    return static_cast<QWORD>(std::max<std::int64_t>(0, heard)) * kChannels * 2;
}

void Mixer::ResetPosition() {
    std::lock_guard lock(m_lock);
    m_played = 0;
    for (Source& source : m_sources)
        source.pending.clear();
}

DWORD Mixer::Pull(Source& source, std::int16_t* out, DWORD frames) {
    if (!source.converter)
        return source.stream->Read(out, frames);
    const DWORD inChannels = source.stream->Channels();
    while (source.pending.size() < static_cast<size_t>(frames) * kChannels) {
        const DWORD chunk = 1024;
        source.input.resize(static_cast<size_t>(chunk) * inChannels);
        const DWORD got = source.stream->Read(source.input.data(), chunk);
        // An upper bound that includes samples the converter still holds; `pending` is grown to
        // it, then cut back to what was made, with an error counted as zero.
        const int room = swr_get_out_samples(source.converter, static_cast<int>(got));
        if (room <= 0)
            break;
        const size_t at = source.pending.size();
        source.pending.resize(at + static_cast<size_t>(room) * kChannels);
        std::uint8_t* dest = reinterpret_cast<std::uint8_t*>(source.pending.data() + at);
        const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(source.input.data());
        // At the end of the stream a null input flushes the converter's tail, which would
        // otherwise be lost.
        const int made = swr_convert(source.converter, &dest, room, got ? &src : nullptr, static_cast<int>(got));
        source.pending.resize(at + static_cast<size_t>(std::max(made, 0)) * kChannels);
        if (got == 0)
            break;
    }
    const DWORD n = std::min<DWORD>(frames, static_cast<DWORD>(source.pending.size() / kChannels));
    if (n > 0) std::memcpy(out, source.pending.data(), static_cast<size_t>(n) * kChannels * 2);
    source.pending.erase(source.pending.begin(), source.pending.begin() + static_cast<std::ptrdiff_t>(n) * kChannels);
    return n;
}

void Mixer::Render(std::int32_t* mix, DWORD frames) {
    std::lock_guard lock(m_lock);
    if (!m_playing)
        return;
    m_buffer.resize(static_cast<size_t>(frames) * kChannels);
    for (Source& source : m_sources) {
        // Position syncs reached by this read run here, on the rendering thread with m_lock held.
        const DWORD got = Pull(source, m_buffer.data(), frames);
        for (size_t i = 0; i < static_cast<size_t>(got) * kChannels; ++i)
            mix[i] += m_buffer[i];
    }
    // Counts the whole block even when a source ran short, so silence advances the position too.
    m_played += frames;
}

}  // namespace platform::audio
