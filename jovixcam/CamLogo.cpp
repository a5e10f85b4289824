/*
 * Draws the mark once into a static buffer and copies it onto frames. MakeLogo paints the plate
 * and then the letters through Put; Overlay asks Place for a rectangle clipped to the picture and
 * copies the opaque pixels inside it.
 */
#include "jovixcam/CamLogo.h"

#include <algorithm>
#include <cstring>

namespace {

// 5 x 7 glyphs of the letters of the mark, top row first.
struct Glyph {
    char letter;
    const char* rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'D', {"1110.", "1..1.", "1...1", "1...1", "1...1", "1..1.", "1110."}},
    {'E', {"11111", "1....", "1....", "1111.", "1....", "1....", "11111"}},
    {'Z', {"11111", "....1", "...1.", "..1..", ".1...", "1....", "11111"}},
    {'O', {".111.", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."}},
    {'U', {"1...1", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."}},
};

// A letter without a glyph falls back to the first entry, D.
const Glyph& GlyphOf(char letter) {
    for (const Glyph& glyph : kGlyphs)
        if (glyph.letter == letter) return glyph;
    return kGlyphs[0];
}

void Put(std::array<BYTE, CCamLogo::kStride * CCamLogo::kHeight>& bits, int x, int topRow, BYTE b, BYTE g, BYTE r) {
    // Top row 0 lands in stored row 11, top row 11 in stored row 0.
    const int row = CCamLogo::kHeight - 1 - topRow;  // stored bottom-up
    BYTE* pixel = bits.data() + row * CCamLogo::kStride + x * 3;
    pixel[0] = b, pixel[1] = g, pixel[2] = r;
}

std::array<BYTE, CCamLogo::kStride * CCamLogo::kHeight> MakeLogo() {
    std::array<BYTE, CCamLogo::kStride * CCamLogo::kHeight> bits{};
    for (int y = 0; y < CCamLogo::kHeight; ++y) {
        for (int x = 0; x < CCamLogo::kWidth; ++x) {
            // A dark plate with cut corners; magenta around it.
            const bool corner = (x == 0 || x == CCamLogo::kWidth - 1) && (y == 0 || y == CCamLogo::kHeight - 1);
            if (corner)
                Put(bits, x, y, 255, 0, 255);
            else
                Put(bits, x, y, 0x60, 0x30, 0x20);
        }
    }
    const char text[] = "DEZODU";
    // Six letters of 5 columns plus a gap of 1, less the last gap, make 35, so left is (69 - 35) /
    // 2 = 17 and the text ends at column 51.
    const int textWidth = 6 * 6 - 1;
    const int left = (CCamLogo::kWidth - textWidth) / 2;
    for (int i = 0; text[i] != 0; ++i) {
        const Glyph& glyph = GlyphOf(text[i]);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (glyph.rows[y][x] == '1') Put(bits, left + i * 6 + x, 2 + y, 0xF0, 0xF0, 0xF0);
    }
    return bits;
}

}  // namespace

const std::array<BYTE, CCamLogo::kStride * CCamLogo::kHeight>& CCamLogo::Bits() {
    static const auto bits = MakeLogo();
    return bits;
}

CCamLogo::Placement CCamLogo::Place(int width, int height) {
    Placement place{};
    // Three cases by width: 640 puts the logo at column 566 with 5 columns free on its right; 75
    // centres it at column 3; 49 shows 49 logo columns starting from logo column 10.
    if (kWidth + 10 < width) {
        place.column = width - kWidth - 5;
        place.columns = kWidth;
    } else if (kWidth < width) {
        place.column = (width - kWidth) / 2;
        place.columns = kWidth;
    } else {
        place.logoColumn = (kWidth - std::max(width, 0)) / 2;
        place.columns = std::max(width, 0);
    }
    if (kHeight + 10 < height) {
        // Rows count from the bottom, so this leaves 5 rows free below the logo.
        place.row = 5;
        place.rows = kHeight;
    } else if (kHeight < height) {
        place.row = (height - kHeight) / 2;
        place.rows = kHeight;
    } else {
        place.logoRow = (kHeight - std::max(height, 0)) / 2;
        place.rows = std::max(height, 0);
    }
    return place;
}

void CCamLogo::Overlay(BYTE* picture, int width, int height, int stride, bool bottomUp) {
    if (picture == nullptr || width <= 0 || height <= 0) return;
    const Placement place = Place(width, height);
    const auto& bits = Bits();
    for (int r = 0; r < place.rows; ++r) {
        const BYTE* source = bits.data() + (place.logoRow + r) * kStride + place.logoColumn * 3;
        const int pictureRow = place.row + r;  // counted from the bottom
        // In a top-down picture of height 480, picture row 5 is memory row 474, and later logo
        // rows move towards the start of the buffer.
        BYTE* target = picture + (bottomUp ? pictureRow : height - 1 - pictureRow) * stride + place.column * 3;
        for (int c = 0; c < place.columns; ++c) {
            const BYTE* pixel = source + c * 3;
            // Skipping the key colour keeps the picture visible at the plate's cut corners.
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255) continue;
            std::memcpy(target + c * 3, pixel, 3);
        }
    }
}
