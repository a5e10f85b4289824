// The capture engine's COM class and its dual interface ICaptureEngine: it records the
// virtual camera's video with sound to an AVI file, or the sound alone to an MP3 file.
//
//   Start(mode, flags, application, audioDevice, path)
//     mode 1: AVI, Motion JPEG video from the video input device named `application`
//             ("Dezodu", the virtual camera) with 16-bit PCM sound;
//     mode 3: MP3 (libmp3lame), sound only.
//     flags:  0 or 21 as the main program passes them; no other meaning.
//     audioDevice: an ALSA capture device by its name (as GetAudioDevices lists them);
//             empty records silence.
//     path:   the output file (UTF-8 on disk), replaced when it exists.
//   Stop()    finishes the file (trailer and index written).
//   GetAudioDevices(VARIANT*)  VT_ARRAY | VT_BSTR: the ALSA capture devices' names.
//   GetFailure(BSTR*)  S_FALSE (and null) while the recording goes on or none runs; S_OK with
//             the description (which names the file) when the recording has failed on its
//             own (the disk full, a write error, the camera gone): the file written so far
//             is then finished and the recording has ended. The owner asks now and then.
//
// Failures set the thread's error information with a description for the user.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

inline constexpr CLSID CLSID_CaptureEngine = {
    0x8EF99D48, 0x1B17, 0x475D, {0xBF, 0x98, 0xF6, 0x91, 0x48, 0x6E, 0x86, 0x7D}};
inline constexpr IID IID_ICaptureEngine = {
    0x2E7ECF4B, 0x8AB7, 0x45A4, {0x8B, 0x63, 0x39, 0x2F, 0x79, 0xEB, 0x66, 0x2A}};

// The modes and flags of Start.
constexpr LONG kCaptureModeAvi = 1;
constexpr LONG kCaptureModeMp3 = 3;
constexpr LONG kCaptureFlagsAvi = 0;
constexpr LONG kCaptureFlagsMp3 = 21;

// Slots 7, 8, 9 and 10 of the vtable, after IUnknown (0-2) and IDispatch (3-6).
struct ICaptureEngine : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Start(LONG mode, LONG flags, BSTR application, BSTR audioDevice, BSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioDevices(VARIANT* devices) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFailure(BSTR* description) = 0;

protected:
    ~ICaptureEngine() = default;
};
