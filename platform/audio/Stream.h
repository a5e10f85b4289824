// A decoding stream: decoded audio, a read position in bytes and position syncs. The file
// is decoded on the first use of its audio (a stream made only to read tags never is).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/Bass.h"
#include "platform/audio/DecodedAudio.h"

namespace platform::audio {

class Stream {
public:
    Stream(DWORD handle, std::string fileName, DWORD rate, DWORD channels);

    DWORD Handle() const { return m_handle; }
    const std::string& FileName() const { return m_fileName; }
    const std::shared_ptr<const DecodedAudio>& Audio() const;
    DWORD Rate() const { return m_rate; }
    DWORD Channels() const { return m_channels; }
    QWORD Length() const { return Audio()->Bytes(); }
    // The longest audio the stream holds: a longer file gets no audio and TooLong. Takes
    // effect only before the audio is first used (false after).
    bool LimitSeconds(double seconds);
    bool TooLong() const { return Audio()->tooLong; }

    QWORD Position() const;
    // Moves the read position; false (BASS_ERROR_POSITION) past the end. Rounds down to
    // a whole frame.
    bool SetPosition(QWORD bytes);
    bool Ended() const;

    // Reads up to `frames` frames into `out` and fires every position sync the read
    // reaches, after the data before it and without the stream's lock held.
    DWORD Read(std::int16_t* out, DWORD frames);
    // Peak levels of the next 20 ms; (DWORD)-1 at the end.
    DWORD ReadLevel();

    HSYNC AddSync(DWORD type, QWORD position, SYNCPROC* proc, void* user);
    bool RemoveSync(HSYNC sync);

    // The mixer that plays this stream, 0 when none (guarded by the mixer table).
    std::atomic<DWORD> mixer{0};

private:
    struct Sync {
        HSYNC handle;
        QWORD position;
        SYNCPROC* proc;
        void* user;
    };

    // Set by the constructor, constant after.
    const DWORD m_handle;
    const std::string m_fileName;
    const DWORD m_rate;
    const DWORD m_channels;
    std::atomic<double> m_maxSeconds{0};               // atomic; read once, by the decoding
    mutable std::atomic<bool> m_decodeStarted{false};  // atomic
    mutable std::once_flag m_decoded;
    mutable std::shared_ptr<const DecodedAudio> m_audio;  // set once under m_decoded, constant after
    mutable std::mutex m_mutex;
    QWORD m_position = 0;       // guarded by m_mutex
    std::vector<Sync> m_syncs;  // guarded by m_mutex
};

}  // namespace platform::audio
