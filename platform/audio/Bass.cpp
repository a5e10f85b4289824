// The audio calls over the stream, mixer and device classes.
#include "platform/audio/Bass.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/audio/ChannelTable.h"
#include "platform/audio/DecodedAudio.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/OutputDevice.h"
#include "platform/audio/Stream.h"
#include "platform/audio/StreamLimit.h"
#include "platform/audio/TagFormatter.h"
#include "platform/audio/TempoDetector.h"

using platform::audio::ChannelTable;
using platform::audio::Mixer;
using platform::audio::OutputDevice;
using platform::audio::Stream;

namespace {

// Offers a handle-based audio interface over the shared channel table and the one output device. A
// call looks its handle up as a stream or a mixer, forwards to that object and, in most cases,
// leaves a result code for the calling thread, so BASS_ErrorGetCode must be asked on the same
// thread. The device is opened first; then file streams, which only decode, are added to a mixer,
// and the mixer is what plays. A stream's mixer field holds the handle of the mixer it belongs to,
// or 0, and is changed atomically by adding, removing and freeing.
thread_local int t_error = BASS_OK;

// FALSE is 0, so functions returning an HSTREAM or HSYNC use this too: 0 is their failure value.
BOOL Fail(int code) {
    t_error = code;
    return FALSE;
}
BOOL Ok() {
    t_error = BASS_OK;
    return TRUE;
}
constexpr QWORD kBadQword = static_cast<QWORD>(-1);

// For calls where 0 is a valid length or position, so failure is all bits set instead.
QWORD FailQword(int code) {
    t_error = code;
    return kBadQword;
}

HSTREAM CreateFileStream(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    if (!OutputDevice::Instance().IsOpen())
        return Fail(BASS_ERROR_INIT);
    // Only whole files on disk opened for decoding are supported; memory blocks, sub-ranges and
    // directly playing streams are refused before the file is touched.
    if (mem || offset != 0 || length != 0 || !(flags & BASS_STREAM_DECODE))
        return Fail(BASS_ERROR_NOTAVAIL);
    if (!file)
        return Fail(BASS_ERROR_FILEOPEN);
    const std::string path(static_cast<const char*>(file));
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    // Probing comes before a handle is taken or the table changed, so a file that fails leaves
    // nothing behind.
    if (const int error = platform::audio::ProbeFile(path, rate, channels); error != BASS_OK)
        return Fail(error);
    auto& table = ChannelTable::Instance();
    auto stream = std::make_shared<Stream>(table.NewHandle(), path, rate, channels);
    // Read before the move below, which leaves the local pointer empty.
    const HSTREAM handle = stream->Handle();
    table.Add(std::move(stream));
    t_error = BASS_OK;
    return handle;
}

}  // namespace

BOOL BASS_Init(int device, DWORD, DWORD, void*, const void*) {
    if (device < -1)
        return Fail(BASS_ERROR_DEVICE);
    // The choice of output counts only when the device opens, so it has to come before Open.
    // Device -1 and the positive numbers keep the output chosen earlier.
    if (device == 0)
        OutputDevice::Instance().Choose(platform::AudioOutput::Null);
    const int error = OutputDevice::Instance().Open();
    return error == BASS_OK ? Ok() : Fail(error);
}

BOOL BASS_Free() {
    return OutputDevice::Instance().Close() ? Ok() : Fail(BASS_ERROR_INIT);
}

int BASS_ErrorGetCode() {
    return t_error;
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    return CreateFileStream(mem, file, offset, length, flags);
}

HSTREAM BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    return CreateFileStream(mem, file, offset, length, flags);
}

BOOL BASS_StreamFree(HSTREAM handle) {
    auto& table = ChannelTable::Instance();
    // Taking the stream out of the table first means later lookups cannot find it, while the local
    // shared pointer keeps it alive until the mixer has let go of it.
    if (auto stream = table.TakeStream(handle)) {
        // The exchange hands the mixer's handle to one caller only, so a BASS_Mixer_ChannelRemove
        // at the same moment does not remove the source a second time.
        if (const DWORD mixerHandle = stream->mixer.exchange(0))
            if (auto mixer = table.FindMixer(mixerHandle))
                mixer->RemoveSource(*stream);
        return Ok();
    }
    if (auto mixer = table.TakeMixer(handle)) {
        // The mixer leaves the device before it is stopped; the local shared pointer keeps it
        // alive through both steps.
        OutputDevice::Instance().Detach(mixer.get());
        mixer->Stop();
        return Ok();
    }
    return Fail(BASS_ERROR_HANDLE);
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    if (!info)
        return Fail(BASS_ERROR_ILLPARAM);
    auto& table = ChannelTable::Instance();
    if (auto stream = table.FindStream(handle)) {
        *info = BASS_CHANNELINFO{stream->Rate(), stream->Channels(), BASS_STREAM_DECODE, 0, 16, 0, 0,
                                 stream->FileName().c_str()};
        return Ok();
    }
    if (table.FindMixer(handle)) {
        *info = BASS_CHANNELINFO{Mixer::kRate, Mixer::kChannels, 0, 0, 16, 0, 0, nullptr};
        return Ok();
    }
    return Fail(BASS_ERROR_HANDLE);
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    if (mode != BASS_POS_BYTE)
        return FailQword(BASS_ERROR_NOTAVAIL);
    auto& table = ChannelTable::Instance();
    if (auto stream = table.FindStream(handle)) {
        t_error = BASS_OK;
        return stream->Length();
    }
    // A mixer has no length, which is reported apart from a handle that is not known at all.
    return FailQword(table.FindMixer(handle) ? BASS_ERROR_NOTAVAIL : BASS_ERROR_HANDLE);
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    if (mode != BASS_POS_BYTE)
        return FailQword(BASS_ERROR_NOTAVAIL);
    auto& table = ChannelTable::Instance();
    if (auto stream = table.FindStream(handle)) {
        t_error = BASS_OK;
        return stream->Position();
    }
    if (auto mixer = table.FindMixer(handle)) {
        t_error = BASS_OK;
        // A mixer's position takes the output's latency into account, and that figure comes from
        // the device at the time of the call; a stream's position needs none.
        return mixer->Position(OutputDevice::Instance().LatencyFrames());
    }
    return FailQword(BASS_ERROR_HANDLE);
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    if (mode != BASS_POS_BYTE)
        return Fail(BASS_ERROR_NOTAVAIL);
    auto& table = ChannelTable::Instance();
    if (auto stream = table.FindStream(handle))
        return stream->SetPosition(pos) ? Ok() : Fail(BASS_ERROR_POSITION);
    if (auto mixer = table.FindMixer(handle)) {
        // A mixer can only be rewound to 0; seeking to a place in the audio is done on its
        // streams.
        if (pos != 0)
            return Fail(BASS_ERROR_NOTAVAIL);
        mixer->ResetPosition();
        return Ok();
    }
    return Fail(BASS_ERROR_HANDLE);
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(handle, &info))
        return -1.0;
    // Positions count 16-bit samples, so a frame is channels * 2 bytes. At 44100 Hz stereo a
    // second is 176400 bytes, and 88200 gives 0.5. The -1.0 above keeps the error code
    // BASS_ChannelGetInfo has set.
    return static_cast<double>(pos) / (static_cast<double>(info.freq) * info.chans * 2);
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(handle, &info))
        return kBadQword;
    // Written as a negated comparison so that NaN is refused as well; the upper limit keeps the
    // product well inside a QWORD before the cast.
    if (!(pos >= 0) || pos > 1e9)
        return FailQword(BASS_ERROR_ILLPARAM);
    // The nearest frame, so that a position written as seconds with a few decimals reads
    // back as the same frame.
    const auto frames = static_cast<QWORD>(std::floor(pos * info.freq + 0.5));
    // Multiplying whole frames keeps the result on a frame boundary. At 44100 Hz stereo, 1.234 s
    // is 54419.4 frames, rounded to 54419, which gives 217676 bytes.
    return frames * info.chans * 2;
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
    auto stream = ChannelTable::Instance().FindStream(handle);
    if (!stream) {
        t_error = ChannelTable::Instance().FindMixer(handle) ? BASS_ERROR_NOTAVAIL : BASS_ERROR_HANDLE;
        return static_cast<DWORD>(-1);
    }
    const DWORD level = stream->ReadLevel();
    // All bits set is ReadLevel's mark for no more data; it is passed on as the return value, and
    // the error code tells an ended stream from a bad handle.
    t_error = level == static_cast<DWORD>(-1) ? BASS_ERROR_ENDED : BASS_OK;
    return level;
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    auto& table = ChannelTable::Instance();
    t_error = BASS_OK;
    // A stream counts as playing until its data ends, whether or not it is in a mixer.
    if (auto stream = table.FindStream(handle))
        return stream->Ended() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    if (auto mixer = table.FindMixer(handle))
        return mixer->Playing() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    // An unknown handle returns the same value as a stopped channel, so only this code tells them
    // apart.
    t_error = BASS_ERROR_HANDLE;
    return BASS_ACTIVE_STOPPED;
}

BOOL BASS_ChannelLock(DWORD handle, BOOL lock) {
    auto& table = ChannelTable::Instance();
    if (auto mixer = table.FindMixer(handle)) {
        if (lock) {
            mixer->Lock();
            return Ok();
        }
        // Each lock needs its own unlock from the caller; an unlock the mixer refuses is reported
        // as not available.
        return mixer->Unlock() ? Ok() : Fail(BASS_ERROR_NOTAVAIL);
    }
    // A stream has no render of its own to hold off.
    return table.FindStream(handle) ? Ok() : Fail(BASS_ERROR_HANDLE);
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    // Syncs belong to streams only, so a mixer's handle fails here like an unknown one.
    auto stream = ChannelTable::Instance().FindStream(handle);
    if (!stream)
        return Fail(BASS_ERROR_HANDLE);
    const HSYNC sync = stream->AddSync(type, param, proc, user);
    if (!sync)
        return Fail(BASS_ERROR_ILLTYPE);
    t_error = BASS_OK;
    return sync;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    auto stream = ChannelTable::Instance().FindStream(handle);
    if (!stream || !stream->RemoveSync(sync))
        return Fail(BASS_ERROR_HANDLE);
    return Ok();
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    auto& table = ChannelTable::Instance();
    if (auto mixer = table.FindMixer(handle)) {
        if (!OutputDevice::Instance().IsOpen())
            return Fail(BASS_ERROR_START);
        // The rewind comes before Play, so that playing starts from position 0.
        if (restart)
            mixer->ResetPosition();
        mixer->Play();
        return Ok();
    }
    // Reaching this line is a failure either way: a stream exists but only decodes, or the handle
    // is unknown.
    return Fail(table.FindStream(handle) ? BASS_ERROR_DECODE : BASS_ERROR_HANDLE);
}

BOOL BASS_ChannelStop(DWORD handle) {
    auto& table = ChannelTable::Instance();
    if (auto mixer = table.FindMixer(handle)) {
        mixer->Stop();
        return Ok();
    }
    return table.FindStream(handle) ? Ok() : Fail(BASS_ERROR_HANDLE);
}

float BASS_FX_BPM_DecodeGet(DWORD chan, double startSec, double endSec, DWORD minMaxBPM, DWORD,
                            BPMPROGRESSPROC* proc, void* user) {
    auto stream = ChannelTable::Instance().FindStream(chan);
    if (!stream) {
        t_error = BASS_ERROR_HANDLE;
        return -1.0f;
    }
    // The negated comparisons also catch NaN, as well as a negative start and an empty or reversed
    // range.
    if (!(startSec >= 0) || !(endSec > startSec)) {
        t_error = BASS_ERROR_ILLPARAM;
        return -1.0f;
    }
    const auto& audio = stream->Audio();
    const double frames = static_cast<double>(audio->Frames());
    // Both ends are cut to the audio's length. With 10 s at 44100 Hz, a range of 5 to 30 s becomes
    // frames 220500 to 441000; a start past the end gives an empty range.
    const auto first = static_cast<std::uint64_t>(std::min(frames, startSec * audio->rate));
    const auto last = static_cast<std::uint64_t>(std::min(frames, endSec * audio->rate));
    // The low word is the slowest tempo and the high word the fastest. A zero minimum, or a
    // maximum not above it, drops both for the range 45 to 230, so passing 0 selects the defaults.
    double minBpm = LOWORD(minMaxBPM);
    double maxBpm = HIWORD(minMaxBPM);
    if (minBpm <= 0 || maxBpm <= minBpm) {
        minBpm = 45;
        maxBpm = 230;
    }
    const double bpm = platform::audio::TempoDetector(minBpm, maxBpm).Detect(*audio, first, last);
    // Progress is reported once, when detection is already done. The error code is set after the
    // callback, so audio calls made inside it cannot leave their own code behind.
    if (proc)
        proc(chan, 100.0f, user);
    t_error = BASS_OK;
    return static_cast<float>(bpm);
}

HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD) {
    if (!OutputDevice::Instance().IsOpen())
        return Fail(BASS_ERROR_INIT);
    // No other format is converted: the mixer runs at its one fixed rate and channel count.
    if (freq != Mixer::kRate || chans != Mixer::kChannels)
        return Fail(BASS_ERROR_FORMAT);
    auto& table = ChannelTable::Instance();
    auto mixer = std::make_shared<Mixer>(table.NewHandle());
    OutputDevice::Instance().Attach(mixer);
    const HSTREAM handle = mixer->Handle();
    table.Add(std::move(mixer));
    t_error = BASS_OK;
    return handle;
}

BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD) {
    auto& table = ChannelTable::Instance();
    auto mixer = table.FindMixer(handle);
    auto stream = table.FindStream(channel);
    if (!mixer || !stream)
        return Fail(BASS_ERROR_HANDLE);
    DWORD none = 0;
    // Claims the stream by changing its mixer from 0 to this handle in one step, so two threads
    // cannot both add it. A stream already in a mixer, even this same one, is refused.
    if (!stream->mixer.compare_exchange_strong(none, handle))
        return Fail(BASS_ERROR_ALREADY);
    if (!mixer->AddSource(stream)) {
        // Gives the claim back; otherwise the stream would count as taken and could not be added
        // anywhere later.
        stream->mixer = 0;
        return Fail(BASS_ERROR_FORMAT);
    }
    return Ok();
}

BOOL BASS_Mixer_ChannelRemove(DWORD handle) {
    auto& table = ChannelTable::Instance();
    auto stream = table.FindStream(handle);
    if (!stream)
        return Fail(BASS_ERROR_HANDLE);
    // The field is cleared before the mixer is looked up, so the stream becomes free to add again
    // even when its mixer no longer exists and the call fails.
    const DWORD mixerHandle = stream->mixer.exchange(0);
    auto mixer = mixerHandle ? table.FindMixer(mixerHandle) : nullptr;
    if (!mixer || !mixer->RemoveSource(*stream))
        return Fail(BASS_ERROR_HANDLE);
    return Ok();
}

const char* TAGS_Read(DWORD handle, const char* fmt) {
    // One buffer per thread: the returned pointer holds until the next TAGS_Read on the same
    // thread, so a caller that needs the text longer must copy it. An unknown handle or a null
    // format gives an empty string, and no error code is set here.
    thread_local std::string text;
    text.clear();
    auto stream = ChannelTable::Instance().FindStream(handle);
    if (stream && fmt)
        text = platform::audio::TagFormatter::FromFile(stream->FileName()).Format(fmt);
    return text.c_str();
}

namespace platform::audio {

BOOL LimitStreamSeconds(HSTREAM handle, double seconds) {
    auto stream = ChannelTable::Instance().FindStream(handle);
    if (!stream)
        return Fail(BASS_ERROR_HANDLE);
    // Refuses zero, negative values and NaN alike, since NaN compares false with everything.
    if (!(seconds > 0))
        return Fail(BASS_ERROR_ILLPARAM);
    return stream->LimitSeconds(seconds) ? Ok() : Fail(BASS_ERROR_ALREADY);
}

BOOL StreamTooLong(HSTREAM handle) {
    auto stream = ChannelTable::Instance().FindStream(handle);
    if (!stream)
        return Fail(BASS_ERROR_HANDLE);
    t_error = BASS_OK;
    // FALSE also comes back for an unknown handle; the error code tells that from a stream within
    // its limit.
    return stream->TooLong() ? TRUE : FALSE;
}

}  // namespace platform::audio
