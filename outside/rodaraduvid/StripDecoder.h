// Finds a code strip in a picture and reads the link block out of it: the inverse of
// Encode on a picture that shows the frame, whole or as part of a bigger picture (a
// chat program's window), either way up, in 3- or 4-byte pixels, scaled by 1 to about
// 3.4. A strip counts only when its marker and its check value are right, so a picture
// is either read exactly or rejected.
//
// Pixel-repeating scalers are read at every scale in that range. Smoothing (bilinear)
// scalers blend each strip pixel with its neighbours; the decoder then models the blend.
// Such pictures are read at every scale when they show the whole frame, and inside a
// bigger picture at 1 to 1.05 and from 1.4 up; between 1.1 and 1.3 the strip's grid is
// found only in most pictures (about 15 in 20 in the tests), so some frames are missed.
// Below a scale of 1 a strip cannot be read by any decoder: several strip pixels share
// one picture pixel and their bits are lost. Such pictures are rejected like any other
// picture without a good strip.
//
// One decoder belongs to one picture source; it remembers where it last found the
// strip and looks there first. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "outside/rodaraduvid/StripLocation.h"
#include "outside/rodaraduvid/StripPicture.h"

class CStripDecoder {
public:
    static constexpr double kMinScale = 0.95;
    static constexpr double kMaxScale = 3.5;

    // Looks for a strip in `picture`; on success copies the 109 block bytes to `block`
    // and answers true. `block` is untouched otherwise.
    bool Decode(const StripPicture& picture, std::uint8_t* block);

    // Where the last good strip was read, if any.
    const std::optional<StripLocation>& LastLocation() const { return m_last; }

private:
    std::optional<StripLocation> m_last;
};
