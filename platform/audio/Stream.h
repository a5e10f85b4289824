// A decoding stream: decoded audio, a read position in bytes and position syncs.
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
    Stream(DWORD handle, std::string fileName, std::shared_ptr<const DecodedAudio> audio);

    DWORD Handle() const { return m_handle; }
    const std::string& FileName() const { return m_fileName; }
    const std::shared_ptr<const DecodedAudio>& Audio() const { return m_audio; }
    DWORD Rate() const { return m_audio->rate; }
    DWORD Channels() const { return m_audio->channels; }
    QWORD Length() const { return m_audio->Bytes(); }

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

    const DWORD m_handle;
    const std::string m_fileName;
    const std::shared_ptr<const DecodedAudio> m_audio;
    mutable std::mutex m_mutex;
    QWORD m_position = 0;
    std::vector<Sync> m_syncs;
};

}  // namespace platform::audio
