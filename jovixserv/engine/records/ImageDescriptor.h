// One RGB24 frame as the face tracker and the 3D engine see it. It only goes into our
// own stand-ins, so its size follows the platform (the data address is a native pointer).
#pragma once

#include <cstdint>

#include "platform/com/Guid.h"

struct ImageDescriptor {
    std::uint8_t* data;   // first byte of the frame buffer; NULL in the descriptor given to the engine's Init
    std::int32_t width;   // pixels
    std::int32_t height;  // rows
    std::int32_t stride;  // bytes per row, a multiple of 4
    GUID subtype;         // media subtype of the frame (RGB24)

    // Bytes per row of a frame: (bits per pixel / 8) x width, rounded up to a multiple of 4.
    static constexpr std::int32_t Stride(std::int32_t bitsPerPixel, std::int32_t width) {
        return ((bitsPerPixel / 8) * width + 3) & ~3;
    }
};
