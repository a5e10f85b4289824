// TrackFilter: what a track search asks for. Empty fields are left out of the search.
#pragma once

#include <string>

namespace MusicBrainz {

class TrackFilter {
public:
    TrackFilter& limit(int value) {
        m_limit = value;
        return *this;
    }
    // Texts are UTF-8.
    TrackFilter& artistName(const std::string& value) {
        m_artist = value;
        return *this;
    }
    TrackFilter& title(const std::string& value) {
        m_title = value;
        return *this;
    }
    TrackFilter& releaseTitle(const std::string& value) {
        m_release = value;
        return *this;
    }

    int GetLimit() const { return m_limit; }
    const std::string& GetArtistName() const { return m_artist; }
    const std::string& GetTitle() const { return m_title; }
    const std::string& GetReleaseTitle() const { return m_release; }

    // The recording search in the service's query syntax, e.g.
    //   artist:"Some Artist" AND recording:"Title"
    // with quotes and backslashes in the values escaped; empty when every field is empty.
    std::string BuildSearchQuery() const;

private:
    int m_limit = 25;
    std::string m_artist;
    std::string m_title;
    std::string m_release;
};

}  // namespace MusicBrainz
