// The editor's one opened music file: a decoding stream with its tags, a level curve with
// the positions where sound begins and ends, its tempo, conversions between bytes and
// seconds, and looped playback of a byte range through a mixer.
//
// Every position is a byte position in the decoded stream, counted from the start of the
// decoded audio. The loader thread runs ScanLevels and DetectBpm; everything else runs on
// the UI thread, except OnRangeEnd, which the audio library calls on its render thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/audio/Bass.h"
#include "platform/kernel/HResult.h"

class CMusicFile {
public:
    CMusicFile();
    virtual ~CMusicFile();
    CMusicFile(const CMusicFile&) = delete;
    CMusicFile& operator=(const CMusicFile&) = delete;

    // The longest music the editor opens: its decoded audio is held whole.
    static constexpr double kMaxSeconds = 60 * 60;

    // 1 when the file is open and described, else 0 with the reason in LoadError. Called
    // once per object. Music longer than kMaxSeconds is refused.
    BOOL Load(const wchar_t* path);
    // Why the last Load failed, as the window tells it; empty after a success.
    const std::wstring& LoadError() const { return m_loadError; }
    HRESULT ReadTags(const wchar_t* path);
    // Fills `levels` with one value per 20 ms (left peak low word, right high word).
    BOOL ScanLevels(std::vector<DWORD>* levels);
    // The tempo, detected once and then cached; 0 when not detected.
    int DetectBpm();
    // Ends a running ScanLevels at its next level (it keeps what it read) and makes later
    // scans and tempo detections find nothing. Any thread.
    void CancelScan() { m_scanCancelled = true; }
    bool ScanCancelled() const { return m_scanCancelled; }
    // "m:ss.hh" of `seconds`; minutes wrap at an hour.
    static std::string FormatTime(double seconds);

    BOOL Play(LONGLONG start, LONGLONG end);
    BOOL MoveRange(LONGLONG start, LONGLONG end);
    BOOL Stop();
    LONGLONG GetPlayPosition() const;
    BOOL IsPlaying(LONGLONG rangeStart) const;

    double BytesToSeconds(LONGLONG bytes) const;
    LONGLONG SecondsToBytes(double seconds) const;

    bool GetFileName(std::wstring* out) const;
    bool GetArtist(std::wstring* out) const;
    bool GetTitle(std::wstring* out) const;
    bool GetAlbum(std::wstring* out) const;

    double GetLengthSeconds() const { return m_lengthSeconds; }
    QWORD GetLengthBytes() const { return m_lengthBytes; }
    DWORD GetChannels() const { return m_channels; }
    DWORD GetBitsPerSample() const { return m_bitsPerSample; }
    DWORD GetFrequency() const { return m_frequency; }
    DWORD GetBytesPerLevel() const { return m_bytesPerLevel; }
    LONGLONG GetFileSize() const { return m_fileSize; }
    WORD GetMaxLevel() const { return m_maxLevel; }
    WORD GetMinLevel() const { return m_minLevel; }
    LONGLONG GetFirstSound() const { return m_firstSound; }
    LONGLONG GetLastSound() const { return m_lastSound; }

    static void CALLBACK OnRangeEnd(HSYNC sync, DWORD channel, DWORD data, void* user);

private:
    static HSTREAM CreateStream(int type, const std::string& path);
    void UndoPlay(bool added);
    static bool SplitTagText(const std::string& text, std::string groups[3]);

    std::wstring m_fileName;
    std::wstring m_loadError;
    HSTREAM m_stream = 0;
    HSTREAM m_mixer = 0;
    HSYNC m_rangeSync = 0;
    int m_bpm = 0;
    double m_lengthSeconds = 0;
    QWORD m_lengthBytes = 0;
    DWORD m_channels = 0;
    DWORD m_bitsPerSample = 0;
    DWORD m_frequency = 0;
    LONGLONG m_fileSize = 0;
    DWORD m_bytesPerLevel = 0;
    BOOL m_playing = FALSE;
    std::atomic<bool> m_scanCancelled{false};  // atomic
    std::atomic<LONGLONG> m_rangeStart{-1};  // atomic: read by OnRangeEnd on the render thread
    LONGLONG m_rangeEnd = -1;
    LONGLONG m_restartOffset = 0;
    LONGLONG m_rangeLength = 1;
    LONGLONG m_firstSound = 0;
    LONGLONG m_lastSound = 0;
    WORD m_maxLevel = 0;
    WORD m_minLevel = 0;
    std::wstring m_artist;
    std::wstring m_album;
    std::wstring m_title;
    BOOL m_ready = FALSE;
};
