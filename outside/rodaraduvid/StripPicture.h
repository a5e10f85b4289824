// A picture in which the strip decoder looks for a code strip: a view on pixels that
// the caller owns, rows in memory order (top-down or bottom-up, the decoder tries both).
#pragma once

#include <cstddef>
#include <cstdint>

enum class StripPixelFormat {
    Rgb24,   // 3 bytes per pixel, in any channel order (a DIB's B, G, R included)
    Bgra32,  // 4 bytes per pixel, the fourth ignored (an X11 32-bit image)
};

struct StripPicture {
    const std::uint8_t* pixels = nullptr;  // first byte of the first row in memory
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;             // bytes from one row to the next, at least width x pixel size
    StripPixelFormat format = StripPixelFormat::Rgb24;

    int BytesPerPixel() const { return format == StripPixelFormat::Bgra32 ? 4 : 3; }
    bool IsUsable() const {
        return pixels != nullptr && width > 0 && height > 0 && stride >= static_cast<std::ptrdiff_t>(width) * BytesPerPixel();
    }
};
