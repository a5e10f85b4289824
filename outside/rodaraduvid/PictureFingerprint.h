// Fingerprint: tells whether a part of a picture is the same as in an earlier picture.
#pragma once

#include <cstdint>

#include "outside/rodaraduvid/StripPicture.h"

namespace rodaraduvid {

// A 64-bit fingerprint of the picture's pixels in rows y0 to y1 and columns x0 to x1 (FNV-1a
// over eight bytes at a time).
std::uint64_t Fingerprint(const StripPicture& picture, int y0, int y1, int x0, int x1);

}  // namespace rodaraduvid
