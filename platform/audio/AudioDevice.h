// The process's one audio output: ALSA's default device, or a null device that plays into
// nothing at the speed of the clock. Tests choose the null device with a manual clock and
// advance it themselves; then nothing plays except inside AdvanceAudioClock.
#pragma once

#include "platform/kernel/WinTypes.h"

namespace platform {

enum class AudioOutput {
    Automatic,        // ALSA's default device; the null device when it cannot be opened
    Null,             // the null device, clocked by the system clock
    NullManualClock,  // the null device, clocked only by AdvanceAudioClock
};

// Chooses the output for the next time the device opens (the first BASS_Init). The
// environment variable DEZODU_AUDIO_OUTPUT=null also selects the null device.
void SetAudioOutput(AudioOutput output);
// The output that is open now (Automatic when closed; Null when ALSA failed).
AudioOutput CurrentAudioOutput();
// Manual clock: plays `frames` 44100 Hz frames now, on the calling thread, in blocks of
// at most `block` frames (syncs fire between blocks exactly where the data reaches them).
void AdvanceAudioClock(DWORD frames, DWORD block = 441);

}  // namespace platform
