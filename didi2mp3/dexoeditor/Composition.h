// The editor's model of one annotated track: its descriptive values, tempo, loop regions
// and timed lyric lines, and the key/value content of its Didi document.
//
// The document's key/value list is built and read here; putting it into XML text and
// taking it out again is the document writer's and reader's work.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "didi2mp3/dexoeditor/LoopRegion.h"
#include "didi2mp3/dexoeditor/LyricLine.h"
#include "platform/kernel/WinTypes.h"

class CMusicFile;

class CComposition {
public:
    // The document's "ATTRIBUTE" elements in writing order: (Name, text).
    using Attributes = std::vector<std::pair<std::wstring, std::wstring>>;
    // Looks a key up in a parsed document: the first ATTRIBUTE with that Name, or nothing.
    using AttributeLookup = std::function<std::optional<std::wstring>(const std::wstring& name)>;

    BOOL GetSocial(char* facebook, size_t facebookSize, char* mySpace, size_t mySpaceSize) const;
    BOOL SetSocial(const char* facebook, const char* mySpace);

    // 0 when `index` is not below the line count.
    BOOL SetLyric(size_t index, LyricLine line);
    BOOL ClearLyrics();
    BOOL ResetLyrics(size_t count);
    BOOL GetLyrics(std::vector<LyricLine>* lines) const;

    BOOL AddLoop(LONGLONG key, LONGLONG start, LONGLONG end);
    BOOL DeleteLoop(LONGLONG key);
    // Refused when the new key belongs to another loop.
    BOOL ReplaceLoop(LONGLONG oldKey, LONGLONG newKey, LONGLONG start, LONGLONG end);
    BOOL GetLoops(std::vector<LoopRegion>* loops) const;

    // The document's attributes for the model and its music file, in writing order.
    Attributes BuildAttributes(const CMusicFile& music) const;
    // Fills a fresh model from a parsed document (`lookup` is null when the text did not
    // parse; `attributeCount` is the number of ATTRIBUTE elements it holds), then falls back
    // to the music file's tags and tempo for what is still missing.
    void ReadAttributes(const std::wstring& songId, const std::wstring& xml, const AttributeLookup& lookup,
                        size_t attributeCount, CMusicFile& music);

    // The "Lyrics" value of the lines that have text.
    std::wstring LyricsValue(const CMusicFile& music) const;
    // Adds the lines of a "Lyrics" value.
    void ParseLyrics(const std::wstring& value, const CMusicFile& music);
    // Appends the three keys of part `part`.
    BOOL WritePart(Attributes* attributes, int part, double startSeconds, double endSeconds, bool loop) const;

    const std::wstring& GetAuthorName() const { return m_authorName; }
    const std::wstring& GetTitle() const { return m_title; }
    const std::wstring& GetAlbumName() const { return m_albumName; }
    const std::wstring& GetSongId() const { return m_songId; }
    int GetBpm() const { return m_bpm; }
    ULONGLONG GetTrackLength() const { return m_trackLength; }

private:
    void ReadValues(const AttributeLookup& lookup, size_t attributeCount, CMusicFile& music);
    void Finish(CMusicFile& music);

    std::wstring m_xml;
    std::wstring m_songId;
    std::wstring m_facebook;
    std::wstring m_mySpace;
    std::wstring m_authorName;
    std::wstring m_title;
    std::wstring m_albumName;
    std::wstring m_dateOfCreation;
    std::wstring m_typeOfMusic;
    std::wstring m_form;
    std::wstring m_audioSampleRate;
    std::wstring m_audioSampleSize;
    std::wstring m_stereo;
    int m_bpm = 0;
    ULONGLONG m_trackLength = 0;
    std::map<LONGLONG, LoopRegion> m_loops;
    std::vector<LyricLine> m_lyrics;
};

// Seconds of a lyric tag "[m:ss.hh]"; -1.0 when the tag holds no time.
double ParseLyricTime(const std::string& tag);
// "m:ss.hh" for a lyric record; unlike the display text, minutes do not wrap at an hour.
std::string LyricTimeText(double seconds);
