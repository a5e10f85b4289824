/*
 * Reads a table of tracks into memory and builds the search texts under which each track can be
 * found. Reading stops with an exception at the first bad line, so a caller gets the whole table
 * or nothing.
 */
#include "outside/musicbrainzstandin/StandinTracks.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "platform/musicbrainz/TrackFilter.h"

namespace {

// Keeps empty fields: "a\t\tb" gives "a", "" and "b", and a tab at the end gives an empty last
// field.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// A MusicBrainz identifier: 8-4-4-4-12 hexadecimal digits.
bool IsMusicBrainzId(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for negative char values, which bytes above 127
        // can be.
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

}  // namespace

std::vector<StandinTrack> ReadStandinTracks(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::vector<StandinTrack> tracks;
    std::string line;
    // Skipped lines are counted too, so the number in an error is the line's place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the '\r' of a CRLF line end, which would otherwise become part of the
        // last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string> fields = SplitTabs(line);
        // Artist and album may be empty, but their tabs must be there. The count is tested first,
        // so that fields[2] exists.
        if (fields.size() < 4 || fields[2].empty())
            throw std::runtime_error(file.string() + ":" + std::to_string(number) +
                                     ": give a recording id, an artist, a title and an album, tab-separated");
        if (!IsMusicBrainzId(fields[0]))
            throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": \"" + fields[0] +
                                     "\" is not a MusicBrainz id (8-4-4-4-12 hexadecimal digits)");
        tracks.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return tracks;
}

std::vector<std::string> StandinQueries(const StandinTrack& track) {
    MusicBrainz::TrackFilter withAlbum;
    withAlbum.artistName(track.artist).title(track.title).releaseTitle(track.album);
    MusicBrainz::TrackFilter withoutAlbum;
    withoutAlbum.artistName(track.artist).title(track.title);
    std::vector<std::string> queries{withAlbum.BuildSearchQuery()};
    // A track without an album gets a single text.
    if (!track.album.empty()) queries.push_back(withoutAlbum.BuildSearchQuery());
    return queries;
}
