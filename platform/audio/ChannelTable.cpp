/*
 * Keeps streams and mixers in two maps under one mutex. NewHandle only gives out a number; an
 * object can be found once Add files it under its own Handle(). Find shares the object, while Take
 * also removes the table's reference.
 */
#include "platform/audio/ChannelTable.h"

#include "platform/audio/Mixer.h"
#include "platform/audio/Stream.h"

namespace platform::audio {

ChannelTable& ChannelTable::Instance() {
    static ChannelTable* table = new ChannelTable();  // lives as long as the process
    return *table;
}

DWORD ChannelTable::NewHandle() {
    std::lock_guard lock(m_mutex);
    // One counter serves both kinds: a stream given 0x10000 is followed by, say, a mixer given
    // 0x10001.
    return m_next++;
}

void ChannelTable::Add(std::shared_ptr<Stream> stream) {
    std::lock_guard lock(m_mutex);
    // The assignment empties the pointer only after Handle() has been read for the key.
    m_streams[stream->Handle()] = std::move(stream);
}

void ChannelTable::Add(std::shared_ptr<Mixer> mixer) {
    std::lock_guard lock(m_mutex);
    m_mixers[mixer->Handle()] = std::move(mixer);
}

std::shared_ptr<Stream> ChannelTable::FindStream(DWORD handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(handle);
    return it == m_streams.end() ? nullptr : it->second;
}

std::shared_ptr<Mixer> ChannelTable::FindMixer(DWORD handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_mixers.find(handle);
    return it == m_mixers.end() ? nullptr : it->second;
}

std::shared_ptr<Stream> ChannelTable::TakeStream(DWORD handle) {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(handle);
    if (it == m_streams.end())
        return nullptr;
    auto stream = std::move(it->second);
    m_streams.erase(it);
    return stream;
}

std::shared_ptr<Mixer> ChannelTable::TakeMixer(DWORD handle) {
    std::lock_guard lock(m_mutex);
    auto it = m_mixers.find(handle);
    if (it == m_mixers.end())
        return nullptr;
    // Moved out before the erase, so the object is not destroyed under the lock.
    auto mixer = std::move(it->second);
    m_mixers.erase(it);
    return mixer;
}

}  // namespace platform::audio
