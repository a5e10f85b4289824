// TrackResult: one search hit, a track with the score (0 to 100) the service gave it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace MusicBrainz {

// The prefix of every track identifier: the library file, the Didi folders and the
// web service know tracks by this text followed by the recording's id.
inline constexpr const char* kTrackIdPrefix = "http://musicbrainz.org/track/";

class Track {
public:
    explicit Track(std::string id) : m_id(std::move(id)) {}
    // kTrackIdPrefix + the recording id.
    const std::string& getId() const { return m_id; }

private:
    std::string m_id;
};

class TrackResult {
public:
    TrackResult(Track track, int score) : m_track(std::move(track)), m_score(score) {}
    int getScore() const { return m_score; }
    const Track* getTrack() const { return &m_track; }

private:
    Track m_track;
    int m_score;
};

// In the order the service ranked them.
using TrackResultList = std::vector<std::unique_ptr<TrackResult>>;

}  // namespace MusicBrainz
