// The audio library calls the system uses: the core (device, decoding streams, levels,
// positions, syncs), the tempo detector, the mixer, the MP4 opener and the tag reader.
//
// How this implementation behaves:
// - A decoding stream is decoded completely when it is created (FFmpeg), into interleaved
//   16-bit PCM at the file's own rate and channel count. Positions and lengths are exact
//   sample counts and the same on every open: the encoder's start and end padding that the
//   file declares (gapless information) is always dropped. An MP4 file ends where its edit
//   list ends; ffmpeg writes that list in milliseconds, so such a file's end is right to
//   within a millisecond (a little of the end padding kept, or of the last sound cut).
// - The output device is opened by the first BASS_Init of the process and shared by every
//   later one; BASS_Free closes it after the last. It is ALSA's default device, or a null
//   device where no sound card exists (see platform/audio/AudioDevice.h for tests).
// - A mixer renders 44100 Hz stereo 16-bit; its position counts the bytes it has played.
// - Position syncs on a stream fire on the thread that reads the stream (the mixer's
//   render thread), exactly when the read reaches the position.
// - The error code is kept per thread.
#pragma once

#include "platform/kernel/WinTypes.h"

using QWORD = std::uint64_t;
using HSTREAM = DWORD;
using HSYNC = DWORD;
using HCHANNEL = DWORD;

// Error codes (BASS_ErrorGetCode).
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_FORMAT = 6;
constexpr int BASS_ERROR_POSITION = 7;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_ILLTYPE = 19;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_DECODE = 38;
constexpr int BASS_ERROR_FILEFORM = 41;
constexpr int BASS_ERROR_CODEC = 44;
constexpr int BASS_ERROR_ENDED = 45;
constexpr int BASS_ERROR_UNKNOWN = -1;

// Stream and sample flags.
constexpr DWORD BASS_SAMPLE_8BITS = 1;
constexpr DWORD BASS_SAMPLE_FLOAT = 256;
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000;
constexpr DWORD BASS_STREAM_DECODE = 0x200000;

// Position modes, sync types, channel states.
constexpr DWORD BASS_POS_BYTE = 0;
constexpr DWORD BASS_SYNC_POS = 0;
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;

struct BASS_CHANNELINFO {
    DWORD freq;
    DWORD chans;
    DWORD flags;
    DWORD ctype;
    DWORD origres;
    DWORD plugin;
    DWORD sample;
    const char* filename;
};

using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);

// Core.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid);
BOOL BASS_Free();
int BASS_ErrorGetCode();

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
// Decoding stream: peak levels of the next 20 ms, which are consumed; left channel in the
// low word, right in the high word, each 0 to 32768. (DWORD)-1 at the end.
DWORD BASS_ChannelGetLevel(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelLock(DWORD handle, BOOL lock);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelStop(DWORD handle);

// MP4 and AAC files (the same decoder).
HSTREAM BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);

// Tempo detection.
constexpr DWORD BASS_FX_BPM_BKGRND = 1;
constexpr DWORD BASS_FX_BPM_MULT2 = 2;
constexpr DWORD BASS_FX_FREESOURCE = 0x10000;
using BPMPROGRESSPROC = void(DWORD chan, float percent, void* user);
// The tempo in beats per minute of start..end seconds of a decoding stream, or -1 on
// failure, 0 when no beat is found. The stream itself is neither read nor moved nor freed:
// the detection always works on its own view of the decoded audio. The estimate is a
// little below the true tempo rather than above it, so its ceiling is the whole tempo.
// minMaxBPM: low word the lowest, high word the highest tempo (0: 45 to 230).
float BASS_FX_BPM_DecodeGet(DWORD chan, double startSec, double endSec, DWORD minMaxBPM, DWORD flags,
                            BPMPROGRESSPROC* proc, void* user);

// Mixer.
HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags);
BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags);
BOOL BASS_Mixer_ChannelRemove(DWORD handle);

// Tag text of a stream's file. The format knows %ARTI %TITL %ALBM %GNRE %YEAR %CMNT %TRCK
// %COMP, %ITRM(x) (trim blanks), %ICAP(x) (each word capitalised, the rest lower case),
// %IUPC(x), %ILWR(x), %IFV1(x,a) and %IFV2(x,a,b) (a when x is not empty, else b), and %%,
// %(, %), %, for the literal characters. Returns UTF-8 in a buffer of the calling thread
// that stays valid until its next call; an empty text for an unknown handle.
const char* TAGS_Read(DWORD handle, const char* fmt);
