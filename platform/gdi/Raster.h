// Raster operations on pixel words (0xAARRGGBB): the binary ones of SetROP2 between a
// pen and the destination, and the ternary ones of the blits between a pattern, a
// source and the destination. All bits of the word take part, the alpha byte too,
// as on a 32-bit DIB section.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"

namespace platform {

// COLORREF 0x00BBGGRR as a pixel word 0x00RRGGBB.
constexpr std::uint32_t PixelFromColor(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF ColorFromPixel(std::uint32_t p) {
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

// R2_BLACK ... R2_WHITE; other values act as R2_COPYPEN.
inline std::uint32_t Rop2(int rop, std::uint32_t pen, std::uint32_t dst) {
    switch (rop) {
        case R2_COPYPEN: return pen;
        case R2_XORPEN: return pen ^ dst;
        case R2_MERGEPEN: return pen | dst;
        case R2_MASKPEN: return pen & dst;
        case R2_NOT: return ~dst;
        case R2_NOP: return dst;
        default: break;
    }
    if (rop < R2_BLACK || rop > R2_WHITE) return pen;
    // The code less one is the truth table over (pen bit, destination bit).
    const unsigned table = static_cast<unsigned>(rop - 1);
    std::uint32_t out = 0;
    if (table & 1) out |= ~pen & ~dst;
    if (table & 2) out |= ~pen & dst;
    if (table & 4) out |= pen & ~dst;
    if (table & 8) out |= pen & dst;
    return out;
}

// Whether the ternary operation reads the source or the pattern.
constexpr bool RopUsesSource(DWORD rop) {
    const unsigned f = (rop >> 16) & 0xFF;
    return ((f >> 2) & 0x33) != (f & 0x33);
}
constexpr bool RopUsesPattern(DWORD rop) {
    const unsigned f = (rop >> 16) & 0xFF;
    return ((f >> 4) & 0x0F) != (f & 0x0F);
}

inline std::uint32_t Rop3(DWORD rop, std::uint32_t pat, std::uint32_t src, std::uint32_t dst) {
    switch (rop) {
        case SRCCOPY: return src;
        case SRCPAINT: return src | dst;
        case SRCAND: return src & dst;
        case SRCINVERT: return src ^ dst;
        case PATCOPY: return pat;
        case DSTINVERT: return ~dst;
        case BLACKNESS: return 0;
        case WHITENESS: return 0xFFFFFFFF;
        default: break;
    }
    // Bit i of the function byte is the result for pattern bit i>>2, source bit (i>>1)&1, destination bit i&1.
    const unsigned f = (rop >> 16) & 0xFF;
    std::uint32_t out = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(f & (1u << i))) continue;
        const std::uint32_t p = (i & 4) ? pat : ~pat;
        const std::uint32_t s = (i & 2) ? src : ~src;
        const std::uint32_t d = (i & 1) ? dst : ~dst;
        out |= p & s & d;
    }
    return out;
}

}  // namespace platform
