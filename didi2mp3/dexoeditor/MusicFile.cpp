/*
 * Opens an MP3, OGG or M4A file as a BASS decoding stream and derives its tags, peak levels and
 * tempo from it, then plays byte ranges of it in a loop. Load comes first: it creates the stream
 * that scanning, tempo detection, conversions and playback share, and with it one read position
 * that scans advance and playback seeks. Play feeds the stream into a mixer and sets a position
 * sync at the range's end; the sync's callback seeks back to the range's start, so the range
 * repeats until Stop. MoveRange replaces that sync while the mixer runs.
 */
#include "didi2mp3/dexoeditor/MusicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "didi2mp3/dexoeditor/MusicFileTypes.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/audio/StreamLimit.h"
#include "platform/kernel/Text.h"

namespace {

// DECODE makes the stream a source that is pulled from, which level reading and the mixer need,
// instead of one that plays by itself. PRESCAN makes BASS scan the file on opening, so that
// lengths and seek positions are exact for files with a variable bit rate.
constexpr DWORD kStreamFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN;

// %IFV2 yields its second argument when the first is not empty, else the third. The placeholders
// keep each part non-empty, which SplitTagText requires: a file with only an artist gives
// "Name$$no title$$no album".
const char* const kTagFormat =
    "%IFV2(%ITRM(%ARTI),%ICAP(%ITRM(%ARTI)),no artist)$$"
    "%IFV2(%ITRM(%TITL),%ICAP(%ITRM(%TITL)),no title)$$"
    "%IFV2(%ITRM(%ALBM),%ITRM(%ALBM),no album)";
// The same three parts one by one, for tags whose text holds the separator's character.
const char* const kTagParts[3] = {
    "%IFV2(%ITRM(%ARTI),%ICAP(%ITRM(%ARTI)),no artist)",
    "%IFV2(%ITRM(%TITL),%ICAP(%ITRM(%TITL)),no title)",
    "%IFV2(%ITRM(%ALBM),%ITRM(%ALBM),no album)",
};

// The extension of the file name in `path`: from the last dot of its last component.
std::wstring ExtensionOf(const std::wstring& path) {
    // A dot counts only after the last slash: "/a.b/song" has no extension, while "/a/song.mp3"
    // gives ".mp3", dot included.
    const size_t slash = path.find_last_of(L'/');
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return std::wstring();
    return path.substr(dot);
}

// Owns a stream handle for one scope, so that each early return in ReadTags frees it. A zero
// handle means no stream and is not freed; copying is deleted because two holders would free the
// same handle.
class StreamHolder {
public:
    explicit StreamHolder(HSTREAM stream) : m_stream(stream) {}
    ~StreamHolder() {
        if (m_stream)
            BASS_StreamFree(m_stream);
    }
    StreamHolder(const StreamHolder&) = delete;
    StreamHolder& operator=(const StreamHolder&) = delete;
    HSTREAM Get() const { return m_stream; }

private:
    HSTREAM m_stream;
};

}  // namespace

// When the device cannot be initialised the object still exists, but m_ready stays FALSE and Load,
// ScanLevels and DetectBpm refuse to work.
CMusicFile::CMusicFile() {
    if (BASS_Init(-1, 44100, 0, nullptr, nullptr))
        m_ready = TRUE;
    else
        BASS_ErrorGetCode();
}

// The streams are freed before BASS_Free gives up the device they were created under.
CMusicFile::~CMusicFile() {
    if (m_stream)
        BASS_StreamFree(m_stream);
    if (m_mixer)
        BASS_StreamFree(m_mixer);
    // The device is shared by the process: only a file that took a share gives it back.
    if (m_ready)
        BASS_Free();
}

// Returns 0 for an unsupported type, the same value BASS gives on failure, so callers need a
// single test. M4A goes through the MP4 add-on's own call.
HSTREAM CMusicFile::CreateStream(int type, const std::string& path) {
    if (type == MUSIC_FILE_MP3 || type == MUSIC_FILE_OGG)
        return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kStreamFlags);
    if (type == MUSIC_FILE_M4A)
        return BASS_MP4_StreamCreateFile(FALSE, path.c_str(), 0, 0, kStreamFlags);
    return 0;
}

BOOL CMusicFile::Load(const wchar_t* path) {
    m_loadError.clear();
    if (!path || !m_ready) {
        m_loadError = L"The editor cannot play music on this system.";
        return FALSE;
    }
    const std::wstring widePath(path);
    const std::wstring name = std::filesystem::path(widePath).filename().wstring();
    const std::wstring unreadable = L"\"" + name + L"\" cannot be read as music.";
    const std::string ansiPath = platform::WideToUtf8(widePath);
    const int type = GetMusicFileType(ExtensionOf(widePath).c_str());
    if (type == MUSIC_FILE_NONE) {
        m_loadError = L"\"" + name + L"\" is not a kind of music file the editor opens.";
        return FALSE;
    }
    m_stream = CreateStream(type, ansiPath);
    if (!m_stream) {
        BASS_ErrorGetCode();
        m_loadError = unreadable;
        return FALSE;
    }
    // The audio is held whole: a longer file is refused from its headers or as soon as its
    // packets or decoded audio pass the limit, never after being decoded to its end.
    platform::audio::LimitStreamSeconds(m_stream, kMaxSeconds);
    const bool tooLong = platform::audio::StreamTooLong(m_stream);
    // A stream over the limit gets zero lengths without being asked for them; tooLong then decides
    // the test below by itself.
    m_lengthBytes = tooLong ? 0 : BASS_ChannelGetLength(m_stream, BASS_POS_BYTE);
    m_lengthSeconds = tooLong ? 0 : BASS_ChannelBytes2Seconds(m_stream, m_lengthBytes);
    BASS_CHANNELINFO info{};
    // BASS reports a failed length query as -1, which is the largest value once held in a QWORD,
    // so it is tested apart from zero.
    if (tooLong || !BASS_ChannelGetInfo(m_stream, &info) || m_lengthBytes == 0 ||
        m_lengthBytes == static_cast<QWORD>(-1) || m_lengthSeconds > kMaxSeconds) {
        m_loadError = tooLong || m_lengthSeconds > kMaxSeconds
                          ? L"\"" + name + L"\" is longer than 60 minutes, the longest music the editor opens."
                          : unreadable;
        // Clearing the handle after freeing it keeps the destructor from freeing it twice and
        // makes Play and the conversions refuse.
        BASS_StreamFree(m_stream);
        m_stream = 0;
        m_lengthBytes = 0;
        m_lengthSeconds = 0;
        return FALSE;
    }
    m_fileName = widePath;
    // ReadTags opens a second stream of its own, so m_stream keeps its position. Its result goes
    // to the trace point only; no branch here depends on it.
    TRACE_POINT().Check(ReadTags(path));
    m_channels = info.chans;
    m_frequency = info.freq;
    m_bitsPerSample = (info.flags & BASS_SAMPLE_8BITS) ? 8 : 16;

    // The size comes from the open descriptor, which is closed before the result is tested so that
    // both outcomes release it.
    const int fd = ::open(ansiPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
    if (fd >= 0) ::close(fd);
    if (!known) {
        m_loadError = unreadable;
        return FALSE;
    }
    m_fileSize = st.st_size;
    return TRUE;
}

// The pattern "{[^$]+}$${[^$]+}$${[^$]+}" over the whole text: three runs without "$",
// joined by "$$". A text with any other "$" does not split: a tag that holds "$" cannot be
// told from the separators there.
bool CMusicFile::SplitTagText(const std::string& text, std::string groups[3]) {
    // "ab$$cd$$ef" is cut at 2, resumes at 4, is cut at 6, resumes at 8 and ends at 10, the text's
    // size. If the text runs out early, compare sees an empty rest and the split fails.
    size_t at = 0;
    for (int g = 0; g < 3; ++g) {
        const size_t end = std::min(text.find('$', at), text.size());
        if (end == at)
            return false;
        groups[g] = text.substr(at, end - at);
        at = end;
        if (g < 2) {
            if (text.compare(at, 2, "$$") != 0)
                return false;
            at += 2;
        }
    }
    return at == text.size();
}

// A file whose stream cannot be opened gives S_OK and leaves the tags as they were.
HRESULT CMusicFile::ReadTags(const wchar_t* path) {
    if (!path)
        return E_POINTER;
    const std::wstring widePath(path);
    const int type = GetMusicFileType(ExtensionOf(widePath).c_str());
    if (type == MUSIC_FILE_NONE)
        return E_FAIL;
    StreamHolder stream(CreateStream(type, platform::WideToUtf8(widePath)));
    if (!stream.Get())
        return S_OK;
    const std::string text = TAGS_Read(stream.Get(), kTagFormat);
    if (text.empty())
        return E_FAIL;
    std::string groups[3];
    // An artist "A$AP" gives "A$AP$$Title$$no album": the split fails at the single "$", and five
    // "$" lead to the part-by-part reading.
    if (!SplitTagText(text, groups)) {
        // More "$" than the two separators hold: a tag has its own, so the joined text is
        // ambiguous. Each part read alone is exact.
        if (std::count(text.begin(), text.end(), '$') <= 4)
            return E_FAIL;
        for (int g = 0; g < 3; ++g) {
            groups[g] = TAGS_Read(stream.Get(), kTagParts[g]);
            if (groups[g].empty())
                return E_FAIL;
        }
    }
    // The members are set only once all three parts are there, so a failed read never leaves a
    // mixture of old and new tags.
    m_artist = platform::Utf8ToWide(groups[0]);
    m_title = platform::Utf8ToWide(groups[1]);
    m_album = platform::Utf8ToWide(groups[2]);
    return S_OK;
}

// Reads on from the stream's current position and leaves it where the scan stopped. `levels` must
// come in empty: values are appended, and its whole size is used below to work out the bytes per
// level.
BOOL CMusicFile::ScanLevels(std::vector<DWORD>* levels) {
    if (!m_stream || !levels || !m_ready || m_scanCancelled)
        return FALSE;
    const QWORD length = BASS_ChannelGetLength(m_stream, BASS_POS_BYTE);
    bool sound = false;
    do {
        const DWORD level = BASS_ChannelGetLevel(m_stream);
        if (level == static_cast<DWORD>(-1))
            break;  // the end: not a level
        levels->push_back(level);
        // Reading a level decodes that block, so the position stored here lies just after the
        // first block that is not silent.
        if (level != 0 && !sound) {
            sound = true;
            m_firstSound = static_cast<LONGLONG>(BASS_ChannelGetPosition(m_stream, BASS_POS_BYTE));
        }
        const WORD right = HIWORD(level);
        if (right > m_maxLevel)
            m_maxLevel = right;
        if (right < m_minLevel || m_minLevel == 0)
            m_minLevel = right;
    } while (BASS_ChannelGetPosition(m_stream, BASS_POS_BYTE) < length &&
             BASS_ChannelIsActive(m_stream) != BASS_ACTIVE_STOPPED && !m_scanCancelled);

    if (levels->empty())
        return TRUE;
    m_bytesPerLevel = static_cast<DWORD>(length / levels->size());
    size_t silentTail = 0;
    while (silentTail < levels->size() && (*levels)[levels->size() - 1 - silentTail] == 0)
        ++silentTail;
    // Gives the start of the last block with sound: for 352800 bytes in 100 levels, a level is
    // 3528 bytes, and 4 silent ones at the end give 352800 - 5 * 3528 = 335160. A wholly silent
    // file leaves m_lastSound unchanged.
    if (silentTail < levels->size())
        m_lastSound = static_cast<LONGLONG>(length) -
                      static_cast<LONGLONG>(silentTail + 1) * static_cast<LONGLONG>(m_bytesPerLevel);
    return TRUE;
}

int CMusicFile::DetectBpm() {
    if (!m_stream || !m_ready || m_scanCancelled)
        return 0;
    // Zero doubles as "not detected yet", so a failed detection is tried again on the next call.
    if (m_bpm == 0) {
        const double t = BASS_ChannelBytes2Seconds(m_stream, BASS_ChannelGetLength(m_stream, BASS_POS_BYTE));
        if (t > 0) {
            // Only the middle 80 percent is analysed, for 200 seconds the part from 20 to 180. The
            // result is rounded up, so 127.2 becomes 128.
            const float bpm = BASS_FX_BPM_DecodeGet(m_stream, t / 10, t - t / 10, 0,
                                                    BASS_FX_BPM_BKGRND | BASS_FX_BPM_MULT2 | BASS_FX_FREESOURCE,
                                                    nullptr, nullptr);
            // A failed detection (-1) is no tempo either.
            m_bpm = bpm > 0 ? static_cast<int>(std::ceil(bpm)) : 0;
            // Sends the shared stream back to its start after the detection.
            BASS_ChannelSetPosition(m_stream, 0, BASS_POS_BYTE);
        }
    }
    return m_bpm;
}

std::string CMusicFile::FormatTime(double seconds) {
    // Fractions are cut, not rounded: 3725.5 gives 62 minutes, wrapped to 2, then 5 seconds and 50
    // hundredths, "2:05.50".
    const int whole = static_cast<int>(seconds);
    const int hundredths = static_cast<int>((seconds - whole) * 100);
    char text[100] = {};
    // "%.2d" prints as "%0.2d" would: a precision already pads with zeros.
    std::snprintf(text, sizeof(text), "%d:%02d.%.2d", (whole / 60) % 60, whole % 60, hundredths);
    return text;
}

// Loops the bytes from `start` to `end` until Stop. The unsigned comparison also refuses a start
// of -1, which becomes the largest value. The mixer is created on the first call and kept for
// later ones, even when a call fails.
BOOL CMusicFile::Play(LONGLONG start, LONGLONG end) {
    if (m_playing || static_cast<QWORD>(start) >= static_cast<QWORD>(end) || !m_stream)
        return FALSE;
    if (!m_mixer) {
        m_mixer = BASS_Mixer_StreamCreate(44100, 2, 0);
        if (!m_mixer) {
            BASS_ErrorGetCode();
            return FALSE;
        }
    }
    // The lock keeps the mixer from rendering while the source is added, its sync set and its
    // position moved, so no sound is taken from a half-prepared source.
    if (!BASS_ChannelLock(m_mixer, TRUE)) {
        BASS_ErrorGetCode();
        return FALSE;
    }
    const bool added = BASS_Mixer_StreamAddChannel(m_mixer, m_stream, 0);
    if (added)
        m_rangeSync = BASS_ChannelSetSync(m_stream, BASS_SYNC_POS, static_cast<QWORD>(end), &OnRangeEnd, this);
    const bool ok = added && m_rangeSync && BASS_ChannelSetPosition(m_stream, static_cast<QWORD>(start), BASS_POS_BYTE);
    if (!ok) {
        BASS_ErrorGetCode();
        UndoPlay(added);
        BASS_ChannelLock(m_mixer, FALSE);
        return FALSE;
    }
    BASS_ChannelLock(m_mixer, FALSE);
    // GetPlayPosition counts the mixer's bytes since the range began, so the count must restart at
    // zero.
    BASS_ChannelSetPosition(m_mixer, 0, BASS_POS_BYTE);
    m_rangeStart = start;  // the range sync reads it as soon as the mixer runs
    if (!BASS_ChannelPlay(m_mixer, FALSE)) {
        BASS_ErrorGetCode();
        UndoPlay(true);
        m_rangeStart = -1;
        return FALSE;
    }
    m_rangeEnd = end;
    m_rangeLength = end - start;
    m_restartOffset = 0;
    m_playing = TRUE;
    return TRUE;
}

// Takes back what a failed Play set up, so that a later Play can succeed.
void CMusicFile::UndoPlay(bool added) {
    // Zero marks "no sync set", so this works whichever step of Play failed; `added` tells whether
    // the mixer holds the stream.
    if (m_rangeSync) {
        BASS_ChannelRemoveSync(m_stream, m_rangeSync);
        m_rangeSync = 0;
    }
    if (added)
        BASS_Mixer_ChannelRemove(m_stream);
}

BOOL CMusicFile::MoveRange(LONGLONG start, LONGLONG end) {
    if (!m_playing || static_cast<QWORD>(end) <= static_cast<QWORD>(start) || !m_mixer)
        return FALSE;
    // The old sync must go first, or playback would still jump back at the old end.
    if (m_rangeSync) {
        BASS_ChannelRemoveSync(m_stream, m_rangeSync);
        m_rangeSync = 0;
    }
    const LONGLONG oldStart = m_rangeStart.exchange(start);  // the new sync reads the new start
    m_rangeSync = BASS_ChannelSetSync(m_stream, BASS_SYNC_POS, static_cast<QWORD>(end), &OnRangeEnd, this);
    if (!m_rangeSync) {
        BASS_ErrorGetCode();
        m_rangeStart = oldStart;
        return FALSE;
    }
    m_rangeEnd = end;
    m_rangeLength = end - start;

    // Playback resumes two seconds before the new end, or at the start if the range is not longer
    // than that. At 44100 Hz, 16-bit stereo, two seconds are 352800 bytes: the range 0 to 1000000
    // resumes at 647200, which is also the restart offset.
    const QWORD lead = BASS_ChannelSeconds2Bytes(m_stream, 2.0);
    BOOL seeked;
    if (static_cast<QWORD>(end) - lead <= static_cast<QWORD>(start) || lead == static_cast<QWORD>(-1)) {
        seeked = BASS_ChannelSetPosition(m_stream, static_cast<QWORD>(start), BASS_POS_BYTE);
        m_restartOffset = 0;  // playback resumes at the range start
    } else {
        seeked = BASS_ChannelSetPosition(m_stream, static_cast<QWORD>(end) - lead, BASS_POS_BYTE);
        m_restartOffset = (end - start) - static_cast<LONGLONG>(lead);
    }
    if (!seeked) {
        BASS_ErrorGetCode();
        return FALSE;
    }
    // With the mixer back at zero, m_restartOffset alone gives the place in the range where
    // playback resumed.
    return BASS_ChannelSetPosition(m_mixer, 0, BASS_POS_BYTE);
}

BOOL CMusicFile::Stop() {
    if (!m_playing || !m_stream)
        return FALSE;
    // Each result is stored before they are combined, so a failed step does not skip the later
    // ones, and the state is reset in any case.
    const BOOL removedSync = BASS_ChannelRemoveSync(m_stream, m_rangeSync);
    m_rangeSync = 0;
    const BOOL removed = BASS_Mixer_ChannelRemove(m_stream);
    const BOOL stopped = BASS_ChannelStop(m_mixer);
    m_playing = FALSE;
    m_rangeStart = -1;
    m_rangeEnd = -1;
    m_restartOffset = 0;
    return removedSync && removed && stopped;
}

LONGLONG CMusicFile::GetPlayPosition() const {
    if (!m_playing)
        return 0;
    const auto played = static_cast<LONGLONG>(BASS_ChannelGetPosition(m_mixer, BASS_POS_BYTE));
    // The mixer's count keeps growing over the loops, so the remainder gives the place within the
    // range: start 1000, length 500 and 700 bytes played give 1200. The length cannot be zero,
    // since Play and MoveRange refuse equal ends.
    return m_rangeStart + (played + m_restartOffset) % m_rangeLength;
}

BOOL CMusicFile::IsPlaying(LONGLONG rangeStart) const {
    // -1 asks whether anything plays at all; another value asks for the range that starts there.
    if (rangeStart == -1 || rangeStart == m_rangeStart)
        return m_playing;
    return FALSE;
}

double CMusicFile::BytesToSeconds(LONGLONG bytes) const {
    if (!m_stream)
        return -1.0;
    return BASS_ChannelBytes2Seconds(m_stream, static_cast<QWORD>(bytes));
}

LONGLONG CMusicFile::SecondsToBytes(double seconds) const {
    if (!m_stream)
        return -1;
    return static_cast<LONGLONG>(BASS_ChannelSeconds2Bytes(m_stream, seconds));
}

namespace {
// The result tells only whether there was somewhere to write: an empty tag still counts as
// success.
bool CopyOut(const std::wstring& value, std::wstring* out) {
    if (!out)
        return false;
    *out = value;
    return true;
}
}  // namespace

bool CMusicFile::GetFileName(std::wstring* out) const { return CopyOut(m_fileName, out); }
bool CMusicFile::GetArtist(std::wstring* out) const { return CopyOut(m_artist, out); }
bool CMusicFile::GetTitle(std::wstring* out) const { return CopyOut(m_title, out); }
bool CMusicFile::GetAlbum(std::wstring* out) const { return CopyOut(m_album, out); }

// `channel` is the source stream, as the sync was set on it, not on the mixer. The start is loaded
// anew at each loop, so a range moved by MoveRange takes effect here; if the seek fails, the loop
// goes on from the beginning of the file.
void CALLBACK CMusicFile::OnRangeEnd(HSYNC, DWORD channel, DWORD, void* user) {
    auto* file = static_cast<CMusicFile*>(user);
    if (!BASS_ChannelSetPosition(channel, static_cast<QWORD>(file->m_rangeStart.load()), BASS_POS_BYTE))
        BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
}
