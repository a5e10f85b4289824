/*
 * Checks the size and depth asked for and allocates zeroed pixel rows; callers go through Create,
 * as the constructor takes its values unchecked.
 */
#include "platform/gdi/Surface.h"

namespace platform {

std::shared_ptr<Surface> Surface::Create(int width, int height, int bitsPerPixel, bool bottomUp) {
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
        static_cast<std::int64_t>(width) * height > kMaxSurfacePixels || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return nullptr;
    }
    // Three 24-bit pixels take 9 bytes: (72 + 31) / 32 = 3 words, so 12 bytes.
    const int stride = ((width * bitsPerPixel + 31) / 32) * 4;
    return std::shared_ptr<Surface>(new Surface(width, height, bitsPerPixel, bottomUp, stride));
}

Surface::Surface(int width, int height, int bpp, bool bottomUp, int stride)
    : m_width(width),
      m_height(height),
      m_bpp(bpp),
      m_bottomUp(bottomUp),
      m_stride(stride),
      m_bits(static_cast<std::size_t>(stride) * height, 0) {}

}  // namespace platform
