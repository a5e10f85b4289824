// The track table of dezodu-musicbrainz-standin: one track a line, tab-separated fields
// recording id, artist, title, album (further fields are ignored); empty lines and lines
// starting with '#' are skipped. res/demo-music/tracks.tsv is such a table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct StandinTrack {
    std::string id;
    std::string artist;
    std::string title;
    std::string album;
};

// Throws std::runtime_error naming the file and line of a bad line, or an unreadable file.
std::vector<StandinTrack> ReadStandinTracks(const std::filesystem::path& file);

// The search texts that find `track`: with its album as release and without, as the music
// library sends them for a track tagged with these texts.
std::vector<std::string> StandinQueries(const StandinTrack& track);
