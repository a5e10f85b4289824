// The music file types the editor opens, by extension.
#pragma once

#include <array>

struct MusicFileType {
    const wchar_t* extension;  // with its dot
    int type;
};

constexpr int MUSIC_FILE_NONE = 0;
constexpr int MUSIC_FILE_MP3 = 1;
constexpr int MUSIC_FILE_OGG = 2;
constexpr int MUSIC_FILE_M4A = 3;

inline constexpr std::array<MusicFileType, 3> MusicFileTypes = {{
    {L".mp3", MUSIC_FILE_MP3},
    {L".ogg", MUSIC_FILE_OGG},
    {L".m4a", MUSIC_FILE_M4A},
}};

// The type of the first table entry whose extension equals `extension` (with its dot)
// without regard to case; 0 when none does or `extension` is null.
int GetMusicFileType(const wchar_t* extension);
