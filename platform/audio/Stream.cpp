/*
 * Decodes a file whole on first need, then serves it from a byte position. Length, SetPosition,
 * Read and ReadLevel go through Audio, so the first of them pays for the decoding, and
 * LimitSeconds has to come before. The position stays on whole frames. Read advances it in pieces
 * cut at the position syncs and calls their procs between pieces, with m_mutex released.
 */
#include "platform/audio/Stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::audio {
namespace {
// Shared by all streams; starts at 1 because AddSync returns 0 for failure.
std::atomic<HSYNC> g_nextSync{1};
}

Stream::Stream(DWORD handle, std::string fileName, DWORD rate, DWORD channels)
    : m_handle(handle), m_fileName(std::move(fileName)), m_rate(rate), m_channels(channels) {}

const std::shared_ptr<const DecodedAudio>& Stream::Audio() const {
    // Concurrent first callers wait here until one of them has decoded.
    std::call_once(m_decoded, [this] {
        m_decodeStarted = true;
        auto audio = std::make_shared<DecodedAudio>();
        if (DecodeFile(m_fileName, *audio, m_maxSeconds) != BASS_OK || audio->rate != m_rate ||
            audio->channels != m_channels) {
            // The file changed since it was opened: a stream without audio.
            *audio = DecodedAudio{};
            // The format is kept so that BlockAlign, a divisor in SetPosition and Read, still
            // matches the stream.
            audio->rate = m_rate;
            audio->channels = m_channels;
        }
        m_audio = std::move(audio);
    });
    return m_audio;
}

bool Stream::LimitSeconds(double seconds) {
    if (m_decodeStarted)
        return false;
    m_maxSeconds = seconds;
    return true;
}

QWORD Stream::Position() const {
    std::lock_guard lock(m_mutex);
    return m_position;
}

bool Stream::SetPosition(QWORD bytes) {
    // The end itself is allowed. Asking for the length before locking also keeps a first decoding
    // out of m_mutex.
    if (bytes > Length())
        return false;
    std::lock_guard lock(m_mutex);
    // In stereo a frame is 4 bytes, so 10 becomes 8.
    m_position = bytes - bytes % Audio()->BlockAlign();
    return true;
}

bool Stream::Ended() const {
    std::lock_guard lock(m_mutex);
    return m_position >= Length();
}

DWORD Stream::Read(std::int16_t* out, DWORD frames) {
    const DecodedAudio& audio = *Audio();
    const DWORD align = audio.BlockAlign();
    DWORD done = 0;
    std::vector<Sync> reached;
    while (done < frames) {
        reached.clear();
        {
            std::lock_guard lock(m_mutex);
            const QWORD length = Length();
            if (m_position >= length)
                break;
            QWORD n = std::min<QWORD>(frames - done, (length - m_position) / align);
            for (const Sync& sync : m_syncs)
                if (sync.position > m_position)
                    n = std::min<QWORD>(n, (sync.position - m_position + align - 1) / align);
            if (n == 0)
                break;
            std::memcpy(out + static_cast<size_t>(done) * audio.channels,
                        audio.samples.data() + m_position / 2, n * align);
            const QWORD from = m_position;
            m_position += n * align;
            done += static_cast<DWORD>(n);
            for (const Sync& sync : m_syncs)
                if (sync.position > from && sync.position <= m_position)
                    reached.push_back(sync);
        }
        // Works on copies without the lock, so a proc may add or remove syncs or call SetPosition;
        // the next piece then continues from the new position into the same buffer.
        for (const Sync& sync : reached)
            sync.proc(sync.handle, m_handle, 0, sync.user);
    }
    return done;
}

DWORD Stream::ReadLevel() {
    const DWORD channels = Audio()->channels;
    const DWORD frames = std::max<DWORD>(1, Audio()->rate / 50);
    std::vector<std::int16_t> buffer(static_cast<size_t>(frames) * channels);
    // This is a real read: it moves the position and can fire syncs. At 44100 Hz it takes 882
    // frames.
    const DWORD got = Read(buffer.data(), frames);
    if (got == 0)
        return static_cast<DWORD>(-1);
    int left = 0;
    int right = 0;
    const std::int16_t* p = buffer.data();
    for (DWORD f = 0; f < got; ++f, p += channels) {
        for (DWORD c = 0; c < channels; ++c) {
            // Held as int because 32768, the magnitude of -32768, does not fit in 16 bits.
            const int v = p[c] < 0 ? -p[c] : p[c];
            int& peak = (c % 2 == 0) ? left : right;
            peak = std::max(peak, v);
        }
    }
    if (channels == 1)
        right = left;
    // Left is the low word, right the high one: 1000 and 2000 give 0x07D003E8.
    return static_cast<DWORD>(left) | (static_cast<DWORD>(right) << 16);
}

HSYNC Stream::AddSync(DWORD type, QWORD position, SYNCPROC* proc, void* user) {
    if (type != BASS_SYNC_POS || !proc)
        return 0;
    std::lock_guard lock(m_mutex);
    const HSYNC handle = g_nextSync++;
    // The sync stays after firing, so playback that seeks back reaches it again.
    m_syncs.push_back({handle, position, proc, user});
    return handle;
}

bool Stream::RemoveSync(HSYNC sync) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_syncs.begin(), m_syncs.end(), [sync](const Sync& s) { return s.handle == sync; });
    if (it == m_syncs.end())
        return false;
    m_syncs.erase(it);
    return true;
}

}  // namespace platform::audio
