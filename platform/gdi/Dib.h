// The layout of a packed device-independent bitmap (header, colour table, pixel rows)
// and a reader of its pixels. DescribeDib checks every header field, so a header
// from outside can be trusted once it has been described.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/gdi/GdiTypes.h"

namespace platform {

// The bitmap info of a 32-bit BI_RGB bitmap stored top row first.
inline BITMAPINFO TopDown32Info(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

struct DibLayout {
    int width = 0;
    int height = 0;  // always positive
    bool bottomUp = true;
    int bitCount = 0;
    DWORD compression = BI_RGB;
    DWORD masks[3] = {0, 0, 0};  // BI_BITFIELDS masks of red, green, blue
    std::size_t colorCount = 0;  // entries of the colour table
    std::size_t headerBytes = 0; // header, masks and colour table
    std::size_t stride = 0;      // bytes per row, whole 32-bit words
    std::size_t imageBytes = 0;  // stride x height
};

// The layout, or nullopt when the header is not one of a supported bitmap: header of
// 40 bytes or more, positive width, non-zero height, one plane, 1, 4, 8, 16, 24 or 32
// bits, BI_RGB (or BI_BITFIELDS for 16 and 32 bits, with the masks behind a 40-byte header
// or inside one of 52 bytes or more), at most 32768 pixels a side and
// 2^28 pixels, and a colour table no larger than the bit count allows.
std::optional<DibLayout> DescribeDib(const BITMAPINFOHEADER& header);
// The same for a bitmap info in memory, with the BI_BITFIELDS masks read from behind
// the header; the caller vouches that the header, masks and colour table are readable.
std::optional<DibLayout> DescribeDibInfo(const BITMAPINFO* info);
// The colour table behind the header (and masks), or null when the table is empty.
const RGBQUAD* DibColors(const BITMAPINFO* info, const DibLayout& layout);

// Reads pixels of a described bitmap as 0xAARRGGBB words. Alpha is the stored fourth
// byte for 32-bit BI_RGB rows and 0 otherwise. `colors` may be null when the table is empty.
class DibReader {
public:
    DibReader(const DibLayout& layout, const RGBQUAD* colors, const BYTE* bits)
        : m_layout(layout), m_colors(colors), m_bits(bits) {}
    // Row y counted from the top of the picture.
    std::uint32_t Get(int x, int y) const;
    const DibLayout& Layout() const { return m_layout; }

private:
    std::uint32_t FromTable(unsigned index) const;

    DibLayout m_layout;
    const RGBQUAD* m_colors;
    const BYTE* m_bits;
};

}  // namespace platform
