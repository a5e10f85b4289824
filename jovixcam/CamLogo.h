// CCamLogo: the small mark that the virtual camera draws into every frame it delivers.
// 69 x 12 pixels, 24 bits, rows bottom-up, each row padded to 208 bytes; pixels that are
// magenta (bytes 255, 0, 255 in memory) are transparent.
#pragma once

#include <array>

#include "platform/kernel/WinTypes.h"

class CCamLogo {
public:
    static constexpr int kWidth = 69;
    static constexpr int kHeight = 12;
    static constexpr int kStride = 208;

    // Where the logo goes in a picture, in buffer coordinates (row 0 is the bottom row of
    // a bottom-up picture): `columns` logo columns from `logoColumn` on are drawn from
    // picture column `column`, and `rows` logo rows from `logoRow` on from picture row `row`.
    struct Placement {
        int column, logoColumn, columns;
        int row, logoRow, rows;
    };
    static Placement Place(int width, int height);

    // The logo's bytes (kStride x kHeight).
    static const std::array<BYTE, kStride * kHeight>& Bits();

    // Draws the logo into an RGB24 picture of `width` x `height` with rows `stride` bytes
    // apart. `bottomUp` false: the first row in memory is the top row, and the logo is
    // drawn at the same place of the picture and the same way up.
    static void Overlay(BYTE* picture, int width, int height, int stride, bool bottomUp);
};
