// Pixel memory that a device context draws into: 24 or 32 bits per pixel, rows
// stored top-down or bottom-up (as a DIB section keeps them). Pixels are read and
// written as 0xAARRGGBB words, which is the byte order B, G, R, A in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/WinTypes.h"

namespace platform {

class Surface {
public:
    // A zero-filled surface; null when the size is not positive or too large.
    static std::shared_ptr<Surface> Create(int width, int height, int bitsPerPixel = 32, bool bottomUp = false);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitsPerPixel() const { return m_bpp; }
    bool BottomUp() const { return m_bottomUp; }
    // Bytes per stored row: the row rounded up to whole 32-bit words.
    int Stride() const { return m_stride; }
    // The first byte of the pixel memory (the bottom row when stored bottom-up).
    BYTE* Bits() { return m_bits.data(); }
    const BYTE* Bits() const { return m_bits.data(); }
    std::size_t ByteSize() const { return m_bits.size(); }

    // Picture row y, counted from the top.
    BYTE* Row(int y) { return m_bits.data() + static_cast<std::size_t>(m_bottomUp ? m_height - 1 - y : y) * m_stride; }
    const BYTE* Row(int y) const {
        return m_bits.data() + static_cast<std::size_t>(m_bottomUp ? m_height - 1 - y : y) * m_stride;
    }

    std::uint32_t Get(int x, int y) const {
        const BYTE* p = Row(y) + static_cast<std::size_t>(x) * (m_bpp / 8);
        if (m_bpp == 32) {
            return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        }
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16);
    }
    void Set(int x, int y, std::uint32_t v) {
        BYTE* p = Row(y) + static_cast<std::size_t>(x) * (m_bpp / 8);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
        if (m_bpp == 32) p[3] = static_cast<BYTE>(v >> 24);
    }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

private:
    Surface(int width, int height, int bpp, bool bottomUp, int stride);

    int m_width;
    int m_height;
    int m_bpp;
    bool m_bottomUp;
    int m_stride;
    std::vector<BYTE> m_bits;
};

// The largest width or height of a surface, and the largest number of pixels.
constexpr int kMaxSurfaceSide = 32768;
constexpr std::int64_t kMaxSurfacePixels = std::int64_t{1} << 28;

}  // namespace platform
