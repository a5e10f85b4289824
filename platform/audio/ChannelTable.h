// The process's streams and mixers by handle. Lookups hand out shared pointers and hold
// the table's lock only while they look.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/audio/Bass.h"

namespace platform::audio {

class Mixer;
class Stream;

class ChannelTable {
public:
    static ChannelTable& Instance();

    DWORD NewHandle();
    void Add(std::shared_ptr<Stream> stream);
    void Add(std::shared_ptr<Mixer> mixer);
    std::shared_ptr<Stream> FindStream(DWORD handle) const;
    std::shared_ptr<Mixer> FindMixer(DWORD handle) const;
    std::shared_ptr<Stream> TakeStream(DWORD handle);
    std::shared_ptr<Mixer> TakeMixer(DWORD handle);

private:
    // Every field from here on is guarded by m_mutex.
    mutable std::mutex m_mutex;
    DWORD m_next = 0x10000;
    std::map<DWORD, std::shared_ptr<Stream>> m_streams;
    std::map<DWORD, std::shared_ptr<Mixer>> m_mixers;
};

}  // namespace platform::audio
