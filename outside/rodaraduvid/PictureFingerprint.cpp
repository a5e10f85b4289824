#include "outside/rodaraduvid/PictureFingerprint.h"

#include <cstddef>
#include <cstring>

namespace rodaraduvid {

std::uint64_t Fingerprint(const StripPicture& picture, int y0, int y1, int x0, int x1) {
    std::uint64_t hash = 14695981039346656037ull;
    const int bpp = picture.BytesPerPixel();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* b = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride + x0 * bpp;
        const std::uint8_t* end = b + (x1 - x0) * bpp;
        for (; end - b >= 8; b += 8) {
            std::uint64_t word;
            std::memcpy(&word, b, 8);
            hash = (hash ^ word) * 1099511628211ull;
            hash ^= hash >> 29;
        }
        for (; b < end; ++b) hash = (hash ^ *b) * 1099511628211ull;
    }
    return hash;
}

}  // namespace rodaraduvid
