// The per-track Didi files: "<library folder>/_User_Didi3/<recording id>/didi.xml",
// holding the Didi text as UTF-16 code units in little-endian order, without a
// byte-order mark and without a terminating zero.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/kernel/HResult.h"

namespace razazaza {

// The folder name for a track id: its part after the last '/', only when that part is
// a MusicBrainz id (so that no id can name a place outside the track folders).
// Empty when the id has no '/' or its last part is no such id.
std::wstring TrackFolderName(std::wstring_view id);

// The track file of `id` beside the library file at `libraryPath`; empty for an id
// without a track folder (see TrackFolderName).
std::filesystem::path TrackFilePath(std::wstring_view libraryPath, std::wstring_view id);

// Reads a track file: its text up to the first zero character. False when the file
// cannot be read.
bool ReadTrackFile(const std::filesystem::path& path, std::wstring* text);

// Writes `text` as a track file, creating missing folders; the file is replaced whole
// (a new file renamed over the old one). False when it could not be written.
bool WriteTrackFile(const std::filesystem::path& path, std::wstring_view text);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`.
HRESULT WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// A temporary name beside `path` for a file that is renamed into place.
std::filesystem::path TemporaryPathBeside(const std::filesystem::path& path);

}  // namespace razazaza
