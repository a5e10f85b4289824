/*
 * Works out where the parts of a device-independent bitmap lie and reads single pixels as 0xRRGGBB
 * values. DescribeDib looks at the fixed header alone, so a caller can compare the computed sizes
 * with the bytes it has before going further. DescribeDibInfo then reads the colour masks and
 * DibColors finds the colour table, both beyond that header. DibReader combines layout, table and
 * rows for each pixel.
 */
#include "platform/gdi/Dib.h"

#include <bit>
#include <cstring>

#include "platform/gdi/Surface.h"

namespace platform {
namespace {

std::uint32_t FromMask(std::uint32_t value, DWORD mask) {
    // Without a set bit the shift would be 32, which is undefined for a 32-bit value.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    // Scales the channel so that its largest value becomes 255. With mask 0x7C00 the shift is 10
    // and max is 31, so a channel value of 16 gives 16 * 255 / 31 = 131.
    return static_cast<std::uint32_t>(((value & mask) >> shift) * 255u / max);
}

}  // namespace

std::optional<DibLayout> DescribeDib(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return std::nullopt;
    // INT32_MIN is refused because negating it below would overflow.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) return std::nullopt;
    DibLayout layout;
    layout.width = h.biWidth;
    layout.bottomUp = h.biHeight > 0;
    layout.height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
    if (layout.width > kMaxSurfaceSide || layout.height > kMaxSurfaceSide ||
        static_cast<std::int64_t>(layout.width) * layout.height > kMaxSurfacePixels) {
        return std::nullopt;
    }
    switch (h.biBitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return std::nullopt;
    }
    layout.bitCount = h.biBitCount;
    layout.compression = h.biCompression;
    std::size_t maskBytes = 0;
    if (h.biCompression == BI_BITFIELDS) {
        if (h.biBitCount != 16 && h.biBitCount != 32) return std::nullopt;
        // The masks follow a 40-byte header; longer headers carry them inside, from 52 bytes on.
        if (h.biSize == sizeof(BITMAPINFOHEADER)) maskBytes = 3 * sizeof(DWORD);
        else if (h.biSize < sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD)) return std::nullopt;
    } else if (h.biCompression != BI_RGB) {
        return std::nullopt;
    }
    if (h.biBitCount <= 8) {
        const std::size_t max = std::size_t{1} << h.biBitCount;
        if (h.biClrUsed > max) return std::nullopt;
        // A count of 0 means a full table: 2, 16 or 256 colours.
        layout.colorCount = h.biClrUsed ? h.biClrUsed : max;
    } else {
        // Deeper bitmaps need no table to be read, but one may be present and its size must count
        // towards headerBytes.
        if (h.biClrUsed > 256) return std::nullopt;
        layout.colorCount = h.biClrUsed;
    }
    layout.headerBytes = h.biSize + maskBytes + layout.colorCount * sizeof(RGBQUAD);
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, which round up to
    // 96, or 12 bytes.
    layout.stride = ((static_cast<std::size_t>(layout.width) * h.biBitCount + 31) / 32) * 4;
    layout.imageBytes = layout.stride * static_cast<std::size_t>(layout.height);
    if (h.biBitCount == 16 && h.biCompression == BI_RGB) {
        // Without masks in the info, 16-bit pixels are read as five bits each of red, green and
        // blue.
        layout.masks[0] = 0x7C00;
        layout.masks[1] = 0x03E0;
        layout.masks[2] = 0x001F;
    }
    return layout;
}

std::optional<DibLayout> DescribeDibInfo(const BITMAPINFO* info) {
    if (!info) return std::nullopt;
    std::optional<DibLayout> layout = DescribeDib(info->bmiHeader);
    if (layout && layout->compression == BI_BITFIELDS) {
        // One offset serves both forms: the masks start at byte 40 whether they follow a short
        // header or lie inside a longer one. The caller must have those bytes available.
        const BYTE* masks = reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER);
        std::memcpy(layout->masks, masks, sizeof(layout->masks));
    }
    return layout;
}

const RGBQUAD* DibColors(const BITMAPINFO* info, const DibLayout& layout) {
    if (layout.colorCount == 0) return nullptr;
    // Counts back from the end of headerBytes, which steps over a longer header or separate masks
    // without telling them apart.
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + layout.headerBytes -
                                            layout.colorCount * sizeof(RGBQUAD));
}

std::uint32_t DibReader::FromTable(unsigned index) const {
    // A pixel may hold an index beyond a short table; it reads as black.
    if (!m_colors || index >= m_layout.colorCount) return 0;
    const RGBQUAD& c = m_colors[index];
    return static_cast<std::uint32_t>(c.rgbBlue) | (static_cast<std::uint32_t>(c.rgbGreen) << 8) |
           (static_cast<std::uint32_t>(c.rgbRed) << 16);
}

std::uint32_t DibReader::Get(int x, int y) const {
    // Callers count rows from the top. In a bottom-up bitmap of height 10, y = 0 is stored row 9.
    // Neither x nor y is checked against the layout.
    const int stored = m_layout.bottomUp ? m_layout.height - 1 - y : y;
    const BYTE* row = m_bits + static_cast<std::size_t>(stored) * m_layout.stride;
    switch (m_layout.bitCount) {
        // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
        case 1: return FromTable((row[x >> 3] >> (7 - (x & 7))) & 1);
        // Even columns use the high four bits, odd ones the low four.
        case 4: return FromTable((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
        case 8: return FromTable(row[x]);
        case 16: {
            const std::uint32_t v = static_cast<std::uint32_t>(row[2 * x]) | (static_cast<std::uint32_t>(row[2 * x + 1]) << 8);
            return FromMask(v, m_layout.masks[2]) | (FromMask(v, m_layout.masks[1]) << 8) |
                   (FromMask(v, m_layout.masks[0]) << 16);
        }
        case 24: {
            const BYTE* p = row + 3 * static_cast<std::size_t>(x);
            return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16);
        }
        default: {
            const BYTE* p = row + 4 * static_cast<std::size_t>(x);
            const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                    (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            if (m_layout.compression == BI_BITFIELDS) {
                return FromMask(v, m_layout.masks[2]) | (FromMask(v, m_layout.masks[1]) << 8) |
                       (FromMask(v, m_layout.masks[0]) << 16);
            }
            // The fourth byte is passed on as stored, so callers must not take it for a valid
            // alpha.
            return v;
        }
    }
}

}  // namespace platform
