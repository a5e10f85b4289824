// The editor's model of one annotated track: its descriptive values, tempo, loop regions
// and timed lyric lines, and the reader and writer of its Didi document.
//
// The Didi document is XML text without namespaces: the root "DidiResource" holds an
// empty "FILES" and an "ATTRIBUTES" list of "ATTRIBUTE" elements, each with its key in
// the attribute "Name" and its value as text. Positions in the model are stream bytes;
// the document holds seconds, part positions counted from the music file's first sound.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "didi2mp3/dexoeditor/LoopRegion.h"
#include "didi2mp3/dexoeditor/LyricLine.h"
#include "platform/com/Bstr.h"
#include "platform/kernel/WinTypes.h"
#include "platform/xml/MsXml.h"

class CMusicFile;
class CXmlDocumentWriter;

class CComposition {
public:
    // Fills a fresh model from the document text `xml` (null or empty for a track never
    // annotated) and keeps `songId` and the text. What the document does not give is
    // taken from the music file: its tags and its tempo. Always 1.
    BOOL Load(BSTR songId, BSTR xml, CMusicFile& music);
    // False when the last Load was given a document text that could not be read (not XML,
    // or a read that failed part way): saving the model would replace the caller's
    // document with one that lost what it held.
    bool DocumentReadable() const { return m_documentReadable; }
    // The model's document text in `*text` (a new string the caller frees). 0, with
    // `*text` untouched, for a missing `text` or when building the document fails.
    BOOL Save(BSTR* text, const CMusicFile& music) const;
    // Appends the three keys of part `part` under `attributes`; 0 when no element or
    // writer is given or a step fails.
    BOOL WritePart(IXMLDOMElement* attributes, CXmlDocumentWriter* writer, int part, double startSeconds,
                   double endSeconds, bool loop) const;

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

    const std::wstring& GetAuthorName() const { return m_authorName; }
    const std::wstring& GetTitle() const { return m_title; }
    const std::wstring& GetAlbumName() const { return m_albumName; }
    const std::wstring& GetSongId() const { return m_songId; }
    int GetBpm() const { return m_bpm; }
    ULONGLONG GetTrackLength() const { return m_trackLength; }

private:
    // Takes one key and its value in writing order; false ends the writing.
    using AttributeSink = std::function<bool(const std::wstring& name, const std::wstring& value)>;
    // Looks a key up in the parsed document: the text of the first ATTRIBUTE with that Name.
    using AttributeLookup = std::function<std::optional<std::wstring>(const std::wstring& name)>;

    bool WriteAttributes(const CMusicFile& music, const AttributeSink& sink) const;
    bool EmitPart(const AttributeSink& sink, int part, double startSeconds, double endSeconds, bool loop) const;
    // The "Lyrics" value of the lines that have text.
    std::wstring LyricsValue(const CMusicFile& music) const;
    // `attributeCount`: the number of ATTRIBUTE elements in the document, which bounds its parts.
    void ReadValues(const AttributeLookup& lookup, size_t attributeCount, CMusicFile& music);
    // Adds the lines of a "Lyrics" value.
    void ParseLyrics(const std::wstring& value, const CMusicFile& music);
    void Finish(CMusicFile& music);

    std::wstring m_xml;
    bool m_documentReadable = true;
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
