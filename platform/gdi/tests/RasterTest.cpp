/*
 * Checks what GDI calls leave in a bitmap: blits, pens, brushes, shapes, clipping, origins and
 * conversions between bitmap layouts. Typically a test prepares a Canvas with Fill or with raw
 * words from WritePixel, issues GDI calls on its device context, and reads the memory back with At
 * or Color. Reading past GDI keeps a fault in GetPixel from hiding one in drawing. Pens, brushes
 * and regions belong to the test that creates them, and pens and brushes are deselected before
 * they are deleted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/Canvas.h"

using testing_support::Canvas;

namespace {

// Stores the whole word, alpha byte included, which GDI colours cannot carry. It computes the
// address for 32-bit top-down canvases only.
void WritePixel(Canvas& canvas, int x, int y, std::uint32_t v) {
    BYTE* p = canvas.Bits() + static_cast<std::size_t>(y) * canvas.Stride() + 4 * x;
    std::memcpy(p, &v, 4);
}

TEST(RasterTest, BlitOperationsCombineSourceAndDestinationBitwise) {
    struct Case {
        DWORD rop;
        // The lambdas capture nothing, so they convert to plain function pointers and each case
        // carries its own formula.
        std::uint32_t (*expected)(std::uint32_t s, std::uint32_t d);
    };
    const Case cases[] = {
        {SRCCOPY, [](std::uint32_t s, std::uint32_t) { return s; }},
        {SRCPAINT, [](std::uint32_t s, std::uint32_t d) { return s | d; }},
        {SRCAND, [](std::uint32_t s, std::uint32_t d) { return s & d; }},
        {SRCINVERT, [](std::uint32_t s, std::uint32_t d) { return s ^ d; }},
        {NOTSRCCOPY, [](std::uint32_t s, std::uint32_t) { return ~s; }},
        {DSTINVERT, [](std::uint32_t, std::uint32_t d) { return ~d; }},
        {SRCERASE, [](std::uint32_t s, std::uint32_t d) { return s & ~d; }},
    };
    const std::uint32_t sources[] = {0x00000000, 0xFF00FF00, 0x12345678, 0x80FF0080};
    const std::uint32_t dests[] = {0xFFFFFFFF, 0x0F0F0F0F, 0xA5A5A5A5, 0x00000000};
    for (const Case& c : cases) {
        Canvas src(4, 4);
        Canvas dst(4, 4);
        // Source values vary by column and destination values by row, so the 4 x 4 blit covers all
        // 16 pairs at once.
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                WritePixel(src, i, j, sources[i]);
                WritePixel(dst, i, j, dests[j]);
            }
        }
        ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 4, 4, src.Dc(), 0, 0, c.rop));
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // All 32 bits are compared, so the operation has to reach the alpha byte too. For
                // SRCERASE with s = 0xFF00FF00 and d = 0x0F0F0F0F the result is s & 0xF0F0F0F0 =
                // 0xF000F000.
                EXPECT_EQ(dst.At(i, j), c.expected(sources[i], dests[j])) << std::hex << c.rop << " at " << i << "," << j;
            }
        }
    }
}

TEST(RasterTest, BlitWithinOneBitmapReadsTheSourceBeforeWriting) {
    Canvas canvas(6, 1);
    for (int x = 0; x < 6; ++x) WritePixel(canvas, x, 0, 0x010101 * (x + 1));
    // Source and destination overlap, shifted right by one. A plain left-to-right copy would read
    // pixels it had just written and spread 0x010101 over the whole row.
    BitBlt(canvas.Dc(), 1, 0, 5, 1, canvas.Dc(), 0, 0, SRCCOPY);
    const std::uint32_t expected[] = {0x010101, 0x010101, 0x020202, 0x030303, 0x040404, 0x050505};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(canvas.At(x, 0), expected[x]) << x;
}

TEST(RasterTest, BinaryRasterOperationsApplyToPenLines) {
    struct Case {
        int rop;
        COLORREF pen;
        COLORREF background;
        COLORREF expected;
    };
    // Each operation works on the channels bit by bit. For R2_MERGEPEN green is 81 | 167 = 247 and
    // blue 81 | 238 = 255. R2_NOT ignores the pen and inverts the background, 0x10 to 0xEF;
    // R2_XORPEN on its own colour gives black.
    const Case cases[] = {
        {R2_COPYPEN, RGB(255, 100, 0), RGB(0, 0, 160), RGB(255, 100, 0)},
        {R2_XORPEN, RGB(255, 100, 0), RGB(0, 0, 160), RGB(255, 100, 160)},
        {R2_XORPEN, RGB(255, 100, 0), RGB(255, 100, 0), RGB(0, 0, 0)},
        {R2_MERGEPEN, RGB(255, 81, 81), RGB(0, 167, 238), RGB(255, 81 | 167, 81 | 238)},
        {R2_MASKPEN, RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0x3C, 0x3C), RGB(0x30, 0x0C, 0x3C)},
        {R2_NOT, RGB(1, 2, 3), RGB(0x10, 0x20, 0x30), RGB(0xEF, 0xDF, 0xCF)},
        {R2_NOP, RGB(1, 2, 3), RGB(9, 9, 9), RGB(9, 9, 9)},
        {R2_NOTCOPYPEN, RGB(1, 2, 3), RGB(9, 9, 9), RGB(0xFE, 0xFD, 0xFC)},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 3);
        canvas.Fill(c.background);
        HPEN pen = CreatePen(PS_SOLID, 1, c.pen);
        HGDIOBJ old = SelectObject(canvas.Dc(), pen);
        SetROP2(canvas.Dc(), c.rop);
        MoveToEx(canvas.Dc(), 1, 1, nullptr);
        LineTo(canvas.Dc(), 6, 1);
        for (int x = 0; x < 8; ++x) {
            // LineTo leaves out its end point, so a line from 1 to 6 inks x = 1 to 5.
            const COLORREF want = x >= 1 && x < 6 ? c.expected : c.background;
            EXPECT_EQ(canvas.Color(x, 1), want) << "rop " << c.rop << " x " << x;
            // The row above must stay untouched, which shows the pen is one pixel wide.
            EXPECT_EQ(canvas.Color(x, 0), c.background);
        }
        SelectObject(canvas.Dc(), old);
        DeleteObject(pen);
    }
}

TEST(RasterTest, XorCursorDrawnTwiceLeavesThePictureUnchanged) {
    Canvas canvas(10, 10);
    for (int y = 0; y < 10; ++y) {
        // The largest factor is 4, giving 0x4080C0, so no channel carries into its neighbour and
        // the top byte stays 0.
        for (int x = 0; x < 10; ++x) WritePixel(canvas, x, y, 0x00102030u * ((x + y) % 5));
    }
    std::vector<std::uint32_t> before;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) before.push_back(canvas.At(x, y));
    }
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 100, 0));
    SelectObject(canvas.Dc(), pen);
    SetROP2(canvas.Dc(), R2_XORPEN);
    for (int pass = 0; pass < 2; ++pass) {
        MoveToEx(canvas.Dc(), 4, 0, nullptr);
        // The end point (4, 10) is left out and lies below the canvas, so rows 0 to 9 are inked in
        // full.
        LineTo(canvas.Dc(), 4, 10);
        if (pass == 0) {
            // Without this check a LineTo that draws nothing would pass, because the picture would
            // also be unchanged at the end. The index is y * 10 + x.
            EXPECT_NE(canvas.At(4, 3), before[3 * 10 + 4]);
        }
    }
    std::vector<std::uint32_t> after;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) after.push_back(canvas.At(x, y));
    }
    EXPECT_EQ(after, before);
    // Selecting a stock pen releases the test's own pen, so it can be deleted while the device
    // context lives on.
    SelectObject(canvas.Dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

// Draws a 40-pixel line on white and returns one character per pixel: # for the black pen, b for
// the blue background colour, and a dot where the white was left alone. Blue can appear only when
// the gaps are painted, which separates opaque from transparent mode.
std::string LinePattern(int style, int bkMode) {
    Canvas canvas(40, 1);
    canvas.Fill(RGB(255, 255, 255));
    HPEN pen = CreatePen(style, 1, RGB(0, 0, 0));
    SelectObject(canvas.Dc(), pen);
    SetBkMode(canvas.Dc(), bkMode);
    SetBkColor(canvas.Dc(), RGB(0, 0, 255));
    MoveToEx(canvas.Dc(), 0, 0, nullptr);
    LineTo(canvas.Dc(), 40, 0);
    std::string pattern;
    for (int x = 0; x < 40; ++x) {
        const COLORREF c = canvas.Color(x, 0);
        pattern += c == RGB(0, 0, 0) ? '#' : c == RGB(0, 0, 255) ? 'b' : '.';
    }
    SelectObject(canvas.Dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    return pattern;
}

TEST(RasterTest, PenStylesDrawTheirDashPatterns) {
    EXPECT_EQ(LinePattern(PS_SOLID, TRANSPARENT), std::string(40, '#'));
    // Three pixels on and three off; 40 = 6 * 6 + 4, so the line ends with one full dot and a
    // single gap pixel.
    EXPECT_EQ(LinePattern(PS_DOT, TRANSPARENT), "###...###...###...###...###...###...###.");
    // 18 on and 6 off make a period of 24, which leaves 16 pixels of the second dash.
    EXPECT_EQ(LinePattern(PS_DASH, TRANSPARENT), "##################......################");
    // The period is 9 on, 3 off, then twice 3 on and 3 off, 24 in all; the remaining 16 pixels are
    // 9 + 3 + 3 + 1.
    EXPECT_EQ(LinePattern(PS_DASHDOTDOT, TRANSPARENT), "#########...###...###...#########...###.");
    // In opaque mode the gaps take the background colour.
    EXPECT_EQ(LinePattern(PS_DOT, OPAQUE), "###bbb###bbb###bbb###bbb###bbb###bbb###b");
    // A null pen draws neither dashes nor gaps, so even opaque mode leaves the line white.
    EXPECT_EQ(LinePattern(PS_NULL, OPAQUE), std::string(40, '.'));
}

TEST(RasterTest, RectangleOutlinesWithThePenAndFillsInsideWithTheBrush) {
    Canvas canvas(8, 8);
    canvas.Fill(RGB(255, 255, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(canvas.Dc(), pen);
    SelectObject(canvas.Dc(), brush);
    // The right and bottom edges are excluded: the outline runs over x = 1 to 5 and y = 1 to 4,
    // and the brush fills what lies inside it.
    Rectangle(canvas.Dc(), 1, 1, 6, 5);
    const char* expected[] = {
        "........",
        ".rrrrr..",
        ".rgggr..",
        ".rgggr..",
        ".rrrrr..",
        "........",
        "........",
        "........",
    };
    for (int y = 0; y < 8; ++y) {
        std::string row;
        for (int x = 0; x < 8; ++x) {
            const COLORREF c = canvas.Color(x, y);
            row += c == RGB(255, 0, 0) ? 'r' : c == RGB(0, 255, 0) ? 'g' : '.';
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
    // Without a pen the filled area is one pixel narrower and lower; a null brush fills nothing.
    canvas.Fill(RGB(255, 255, 255));
    SelectObject(canvas.Dc(), GetStockObject(NULL_PEN));
    // With no outline the fill covers x = 1 to 4 and y = 1 to 3, so (4, 3) is the last filled
    // pixel and its right and lower neighbours stay white.
    Rectangle(canvas.Dc(), 1, 1, 6, 5);
    EXPECT_EQ(canvas.Color(4, 3), RGB(0, 255, 0));
    EXPECT_EQ(canvas.Color(5, 3), RGB(255, 255, 255));
    EXPECT_EQ(canvas.Color(4, 4), RGB(255, 255, 255));
    SelectObject(canvas.Dc(), pen);
    SelectObject(canvas.Dc(), GetStockObject(NULL_BRUSH));
    // Fill() passes its own brush to FillRect, so the null brush selected above does not stop it
    // from clearing the canvas.
    canvas.Fill(RGB(255, 255, 255));
    Rectangle(canvas.Dc(), 1, 1, 6, 5);
    EXPECT_EQ(canvas.Color(3, 2), RGB(255, 255, 255));
    EXPECT_EQ(canvas.Color(1, 2), RGB(255, 0, 0));
    SelectObject(canvas.Dc(), GetStockObject(BLACK_PEN));
    SelectObject(canvas.Dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(RasterTest, MergePenRectangleTintsWhatLiesUnderIt) {
    Canvas canvas(6, 6);
    canvas.Fill(RGB(0, 0, 160));
    SetROP2(canvas.Dc(), R2_MERGEPEN);
    HBRUSH brush = CreateSolidBrush(RGB(255, 81, 81));
    SelectObject(canvas.Dc(), brush);
    SelectObject(canvas.Dc(), GetStockObject(NULL_PEN));
    // The box has to reach 7 to cover 6 pixels, since the null pen takes away one more column and
    // row. The raster operation applies to the brush fill as it does to pens: blue becomes 81 |
    // 160 = 241.
    Rectangle(canvas.Dc(), 0, 0, 7, 7);
    EXPECT_EQ(canvas.Color(2, 2), RGB(255, 81, 81 | 160));
    SelectObject(canvas.Dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST(RasterTest, EllipseStaysInItsBoxAndIsSymmetric) {
    Canvas canvas(12, 12);
    canvas.Fill(RGB(255, 255, 255));
    // The default pen is black as well, so outline and fill form one shape and a colour test finds
    // all of it.
    SelectObject(canvas.Dc(), GetStockObject(BLACK_BRUSH));
    Ellipse(canvas.Dc(), 2, 3, 9, 10);  // a circle of diameter 7 centred on (5, 6)
    int inked = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool ink = canvas.Color(x, y) == RGB(0, 0, 0);
            inked += ink;
            if (x < 2 || x >= 9 || y < 3 || y >= 10) {
                EXPECT_FALSE(ink) << x << "," << y;
            }
            if (x >= 2 && x < 9 && y >= 3 && y < 10) {
                // The box covers x = 2 to 8 and y = 3 to 9, so the mirror of x is 2 + 8 - x and
                // the mirror of y is 3 + 9 - y.
                EXPECT_EQ(ink, canvas.Color(10 - x, y) == RGB(0, 0, 0)) << x << "," << y;
                EXPECT_EQ(ink, canvas.Color(x, 12 - y) == RGB(0, 0, 0)) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(canvas.Color(5, 6) == RGB(0, 0, 0));
    EXPECT_TRUE(canvas.Color(2, 6) == RGB(0, 0, 0));
    EXPECT_FALSE(canvas.Color(2, 3) == RGB(0, 0, 0));
    // The ideal area is about 38 pixels (3.5 * 3.5 * pi). The bounds reject a mere outline and a
    // filled 7 x 7 box of 49 without fixing how the edge is rounded.
    EXPECT_GT(inked, 30);
    EXPECT_LT(inked, 49);
}

TEST(RasterTest, StretchDibitsReadsBottomUpRowsWithPaddingAndScales) {
    // A 3 x 2 bottom-up 24-bit picture: 9 bytes per row padded to 12.
    const BYTE bits[] = {
        // bottom row: blue, green, red
        255, 0, 0, 0, 255, 0, 0, 0, 255, 0xEE, 0xEE, 0xEE,
        // top row: white, black, grey
        255, 255, 255, 0, 0, 0, 128, 128, 128, 0xEE, 0xEE, 0xEE,
    };
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    Canvas canvas(6, 4);
    // The return value counts source rows, 2, and not the 4 rows written.
    ASSERT_EQ(StretchDIBits(canvas.Dc(), 0, 0, 6, 4, 0, 0, 3, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    const COLORREF top[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128)};
    const COLORREF bottom[] = {RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0)};
    for (int y = 0; y < 4; ++y) {
        // Each source pixel becomes a 2 x 2 block. The 0xEE padding matches no expected colour, so
        // a wrong row length would show up here.
        const COLORREF* row = y < 2 ? top : bottom;
        for (int x = 0; x < 6; ++x) EXPECT_EQ(canvas.Color(x, y), row[x / 2]) << x << "," << y;
    }
    // One frame of a strip: the source origin of a bottom-up picture is its lower-left corner.
    canvas.Fill(RGB(1, 1, 1));
    // Source (2, 0) counts from the lower left, so this is the third pixel of the first stored
    // row: bytes 0, 0, 255, which is red.
    StretchDIBits(canvas.Dc(), 0, 0, 1, 1, 2, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(canvas.Color(0, 0), RGB(255, 0, 0));
}

TEST(RasterTest, EightBitPicturesUseTheirColourTable) {
    // BITMAPINFO declares a single colour entry, so the buffer is sized by hand to hold two.
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
    info->bmiColors[0] = {10, 20, 30, 0};
    // Entry 1 lies beyond the declared array and is reached through the buffer. RGBQUAD starts
    // with blue, so {200, 100, 50} is RGB(50, 100, 200).
    reinterpret_cast<RGBQUAD*>(buffer.data() + sizeof(BITMAPINFOHEADER))[1] = {200, 100, 50, 0};
    // One row of two indices, padded to 4 bytes; the indices are swapped so that the entries must
    // really be looked up.
    const BYTE bits[4] = {1, 0, 0, 0};
    Canvas canvas(2, 1);
    StretchDIBits(canvas.Dc(), 0, 0, 2, 1, 0, 0, 2, 1, bits, info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(canvas.Color(0, 0), RGB(50, 100, 200));
    EXPECT_EQ(canvas.Color(1, 0), RGB(30, 20, 10));
}

TEST(RasterTest, TwentyFourBitSectionsStoreBottomUpRows) {
    Canvas canvas(3, 2, 24, true);
    SetPixel(canvas.Dc(), 0, 0, RGB(1, 2, 3));
    SetPixel(canvas.Dc(), 2, 1, RGB(4, 5, 6));
    // The first stored row is the bottom one; rows are 12 bytes.
    EXPECT_EQ(canvas.Stride(), 12);
    // Pixel (0, 0) is in the top row, stored second at offset 12, with blue 3 first and red 1 two
    // bytes on.
    EXPECT_EQ(canvas.Bits()[12 + 0], 3);
    EXPECT_EQ(canvas.Bits()[12 + 2], 1);
    // Pixel (2, 1) is in the bottom row, stored first, at 2 * 3 = 6.
    EXPECT_EQ(canvas.Bits()[6], 6);
    EXPECT_EQ(GetPixel(canvas.Dc(), 2, 1), RGB(4, 5, 6));
    // Column 3 would fall into the row's padding, so it must be reported as outside and not read.
    EXPECT_EQ(GetPixel(canvas.Dc(), 3, 1), CLR_INVALID);
}

TEST(RasterTest, ClipRegionLimitsDrawing) {
    Canvas canvas(10, 10);
    canvas.Fill(RGB(255, 255, 255));
    HRGN clip = CreateRectRgn(2, 2, 5, 5);
    HRGN more = CreateRectRgn(7, 0, 8, 10);
    // The clip becomes a 3 x 3 square plus a separate one-pixel column at x = 7.
    CombineRgn(clip, clip, more, RGN_OR);
    SelectClipRgn(canvas.Dc(), clip);
    DeleteObject(clip);  // the device context keeps its own copy
    DeleteObject(more);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    RECT all{0, 0, 10, 10};
    FillRect(canvas.Dc(), &all, brush);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = (x >= 2 && x < 5 && y >= 2 && y < 5) || x == 7;
            EXPECT_EQ(canvas.Color(x, y) == RGB(0, 0, 0), inside) << x << "," << y;
        }
    }
    RECT box{};
    // Two separate rectangles make a complex region; the box is their common bounds, 2 to 8, gap
    // included.
    EXPECT_EQ(GetClipBox(canvas.Dc(), &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 8);
    // A null region removes the clip, so the next fill reaches the corner.
    SelectClipRgn(canvas.Dc(), nullptr);
    FillRect(canvas.Dc(), &all, brush);
    EXPECT_EQ(canvas.Color(0, 0), RGB(0, 0, 0));
    DeleteObject(brush);
}

TEST(RasterTest, ViewportOriginShiftsDrawing) {
    Canvas canvas(10, 10);
    canvas.Fill(RGB(255, 255, 255));
    SetViewportOrgEx(canvas.Dc(), -3, 2, nullptr);
    SetPixel(canvas.Dc(), 5, 1, RGB(9, 9, 9));
    // Logical (5, 1) plus the origin (-3, 2) is device (2, 3). Color() reads by device position,
    // while GetPixel below applies the origin again and so uses the logical point.
    EXPECT_EQ(canvas.Color(2, 3), RGB(9, 9, 9));
    EXPECT_EQ(GetPixel(canvas.Dc(), 5, 1), RGB(9, 9, 9));
}

TEST(RasterTest, GetDibitsCopiesACompatibleBitmapInEitherRowOrder) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, RGB(10, 20, 30));
    SetPixel(dc, 1, 1, RGB(40, 50, 60));
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // first.
    SelectObject(dc, old);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Two 24-bit pixels take 6 bytes, padded to 8, so two rows need 16.
    BYTE bottomUp[16] = {};
    ASSERT_EQ(GetDIBits(dc, bitmap, 0, 2, bottomUp, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bottomUp[8 + 0], 30);  // the top row is stored second
    // The bottom row comes first, and its second pixel starts at byte 3 with blue.
    EXPECT_EQ(bottomUp[3], 60);
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biBitCount = 32;
    std::uint32_t topDown[4] = {};
    ASSERT_EQ(GetDIBits(dc, bitmap, 0, 2, topDown, &info, DIB_RGB_COLORS), 2);
    // The top byte is masked off because a COLORREF sets no alpha; 0x0A141E is 10, 20, 30.
    EXPECT_EQ(topDown[0] & 0xFFFFFF, 0x0A141Eu);
    EXPECT_EQ(topDown[3] & 0xFFFFFF, 0x28323Cu);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(RasterTest, SelectObjectReturnsThePreviousObjectOfItsKind) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_DOT, 1, RGB(1, 2, 3));
    // A new device context starts with the black stock pen and the white stock brush. Pens and
    // brushes are tracked apart, so selecting the pen does not change what the brush call returns.
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    HBRUSH brush = CreateSolidBrush(RGB(3, 2, 1));
    EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), pen);
    LOGPEN lp{};
    ASSERT_EQ(GetObject(pen, sizeof(lp), &lp), static_cast<int>(sizeof(LOGPEN)));
    EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects survive deletion
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteDC(dc);
}

TEST(RasterTest, DibSectionReportsItsLayout) {
    Canvas canvas(5, 3, 24, true);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(canvas.Bitmap(), sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    // Five pixels are 15 bytes, rounded up to 16.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBm.bmBits, canvas.Bits());
    EXPECT_EQ(ds.dsBmih.biHeight, 3);
}

TEST(RasterTest, DibSectionRefusesUnsupportedHeaders) {
    struct Case {
        LONG width;
        LONG height;
        WORD bits;
        DWORD compression;
    };
    // The cases are a zero width, a zero height, a depth of 12 bits, an excessive width, a
    // compressed format, and a picture whose pixels alone would take 3.6 billion bytes.
    const Case cases[] = {{0, 4, 32, BI_RGB}, {4, 0, 32, BI_RGB}, {4, 4, 12, BI_RGB},
                          {100000, 4, 32, BI_RGB}, {4, 4, 32, 1}, {30000, 30000, 32, BI_RGB}};
    for (const Case& c : cases) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), c.width, c.height, 1, c.bits, c.compression, 0, 0, 0, 0, 0};
        // A non-null start value, so that finding null afterwards proves the failed call cleared
        // the pointer.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.width;
        EXPECT_EQ(bits, nullptr);
    }
}

}  // namespace

namespace {

TEST(RasterTest, CopyTakesOnlyWhatTheSourceHasAndTheClipAllows) {
    Canvas src(3, 3);
    for (int y = 0; y < 3; ++y) {
        // Each source pixel gets its own value, 10 to 90, so a copy from the wrong place is
        // noticed. The alpha of 0xFF also tells copied pixels from the filled background, whose
        // alpha is 0.
        for (int x = 0; x < 3; ++x) WritePixel(src, x, y, 0xFF000000u | static_cast<std::uint32_t>(10 * (y * 3 + x + 1)));
    }
    Canvas dst(6, 6);
    dst.Fill(RGB(0, 0, 0));
    HRGN clip = CreateRectRgn(0, 0, 6, 4);
    SelectClipRgn(dst.Dc(), clip);
    DeleteObject(clip);
    // Source origin (-1, 1): column -1 and row 3 do not exist.
    BitBlt(dst.Dc(), 1, 1, 4, 4, src.Dc(), -1, 1, SRCCOPY);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // The source position is the target position minus the target origin (1, 1) plus the
            // source origin (-1, 1).
            const int sx = x - 1 - 1;
            const int sy = y - 1 + 1;
            // The conditions are the blit's rectangle, the source's bounds and the clip's last
            // row. Together they leave x = 2 to 4 and y = 1 to 2: target (2, 1) takes source (0,
            // 1), value 40, and the rest must keep the background.
            const bool copied = x >= 1 && x < 5 && y >= 1 && y < 5 && sx >= 0 && sx < 3 && sy >= 0 && sy < 3 && y < 4;
            const std::uint32_t want = copied ? 0xFF000000u | static_cast<std::uint32_t>(10 * (sy * 3 + sx + 1)) : 0u;
            EXPECT_EQ(dst.At(x, y), want) << x << "," << y;
        }
    }
}

}  // namespace
