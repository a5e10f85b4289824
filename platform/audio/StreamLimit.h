// Bounds on a file stream of this audio library. A stream holds its decoded audio whole in
// memory (the library it stands in for decodes as it plays), so a program that opens music
// files of any size bounds what one stream may hold before it first asks for its length.
#pragma once

#include "platform/audio/Bass.h"

namespace platform::audio {

// The longest audio `stream` takes, in seconds: a file that declares or holds more is not
// decoded whole (the memory it takes stays within `seconds` of audio, and reading stops at
// the limit); the stream then has no audio and StreamTooLong says why. FALSE with
// BASS_ERROR_HANDLE for an unknown handle, BASS_ERROR_ILLPARAM for no positive length, and
// BASS_ERROR_ALREADY once its audio was used.
BOOL LimitStreamSeconds(HSTREAM stream, double seconds);

// TRUE when `stream`'s file is longer than its limit (finds that out now if it has not yet).
BOOL StreamTooLong(HSTREAM stream);

}  // namespace platform::audio
