/*
 * Checks text measuring and drawing by rendering onto a small canvas and comparing the pixels that
 * changed with the extents and metrics the device context reports. Expected values are mostly
 * taken from those calls instead of being fixed numbers, so the tests hold for whichever font is
 * actually picked. Tests that need exact edges draw opaque text, whose filled background has a
 * sharp outline, while glyph shapes alone allow only bounds.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/Canvas.h"

using testing_support::Canvas;

namespace {

// A negative height asks for a character height, a positive one for the whole cell including
// internal leading. Callers select the stock font back before deleting the result, since a font
// should not be deleted while it is selected.
HFONT MakeFont(int height, int weight = FW_NORMAL) {
    return CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

// The box starts inverted, so a canvas without ink returns {width, height, -1, -1} and fails the
// edge checks. Right and bottom are exclusive: a single pixel at (3,2) gives {3, 2, 4, 3}.
RECT InkBox(const Canvas& canvas, int width, int height, COLORREF background) {
    RECT box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (canvas.Color(x, y) == background) continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            box.right = std::max<LONG>(box.right, x + 1);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    }
    return box;
}

TEST(TextTest, ExtentsFollowTheFontAndTheText) {
    Canvas canvas(10, 10);
    HFONT small = MakeFont(-11);
    HFONT large = MakeFont(-22);
    SelectObject(canvas.Dc(), small);
    SIZE one{}, two{}, empty{};
    ASSERT_TRUE(GetTextExtentPoint32(canvas.Dc(), L"Hello", 5, &one));
    ASSERT_TRUE(GetTextExtentPoint32(canvas.Dc(), L"HelloHello", 10, &two));
    ASSERT_TRUE(GetTextExtentPoint32(canvas.Dc(), L"", 0, &empty));
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(canvas.Dc(), &tm));
    EXPECT_GT(one.cx, 15);
    // One pixel of tolerance leaves room for rounding of fractional advances.
    EXPECT_NEAR(two.cx, 2 * one.cx, 1);
    EXPECT_EQ(one.cy, tm.tmHeight);
    EXPECT_EQ(empty.cx, 0);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmHeight, 11);
    // The cell may exceed the 11 requested because the leading comes on top of the character
    // height.
    EXPECT_LE(tm.tmHeight, 16);

    SelectObject(canvas.Dc(), large);
    SIZE big{};
    GetTextExtentPoint32(canvas.Dc(), L"Hello", 5, &big);
    // Twice the character height should give about twice the width. The wider tolerance allows for
    // rounding at both sizes.
    EXPECT_NEAR(big.cx, 2 * one.cx, 3);
    EXPECT_GT(big.cy, one.cy + 8);
    SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(small);
    DeleteObject(large);
}

TEST(TextTest, PositiveHeightIsTheCellHeight) {
    Canvas canvas(10, 10);
    for (int height : {13, 20, 32}) {
        HFONT font = MakeFont(height);
        SelectObject(canvas.Dc(), font);
        TEXTMETRIC tm{};
        GetTextMetrics(canvas.Dc(), &tm);
        // Here the requested number is compared with tmHeight directly, because a positive height
        // means the cell.
        EXPECT_NEAR(tm.tmHeight, height, 1) << height;
        SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
}

TEST(TextTest, TextOutInksOnlyInsideItsExtentInTheTextColour) {
    Canvas canvas(120, 40);
    canvas.Fill(RGB(255, 255, 255));
    HFONT font = MakeFont(-16);
    SelectObject(canvas.Dc(), font);
    // In opaque mode the background box would count as ink and hide where the glyphs really lie.
    SetBkMode(canvas.Dc(), TRANSPARENT);
    SetTextColor(canvas.Dc(), RGB(0, 0, 255));
    SIZE extent{};
    GetTextExtentPoint32(canvas.Dc(), L"Waveform", 8, &extent);
    ASSERT_TRUE(TextOut(canvas.Dc(), 10, 5, L"Waveform", 8));
    const RECT ink = InkBox(canvas, 120, 40, RGB(255, 255, 255));
    EXPECT_GE(ink.left, 10);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.right, 10 + extent.cx + 1);
    EXPECT_LE(ink.bottom, 5 + extent.cy);
    // Guards against a nearly blank result, which the four upper and lower bounds above would let
    // through.
    EXPECT_GT(ink.right - ink.left, extent.cx / 2);
    // Fully covered pixels take the text colour; partly covered ones lie between.
    bool solid = false;
    for (int y = ink.top; y < ink.bottom; ++y) {
        for (int x = ink.left; x < ink.right; ++x) {
            const COLORREF c = canvas.Color(x, y);
            solid |= c == RGB(0, 0, 255);
            // Blending blue over white lowers only red and green, and by the same amount: half
            // coverage gives roughly (128, 128, 255). Coverage that differed per colour channel
            // would break the equality below.
            EXPECT_EQ(GetBValue(c), 255) << x << "," << y;
            EXPECT_EQ(GetRValue(c), GetGValue(c));
        }
    }
    EXPECT_TRUE(solid);
    SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(TextTest, OpaqueTextFillsExactlyItsExtentWithTheBackgroundColour) {
    Canvas canvas(100, 30);
    canvas.Fill(RGB(255, 255, 255));
    SetBkMode(canvas.Dc(), OPAQUE);
    SetBkColor(canvas.Dc(), RGB(0, 0, 0));
    // Text and background are both black, so the ink box is the filled cell and its edges can be
    // compared exactly.
    SetTextColor(canvas.Dc(), RGB(0, 0, 0));
    SIZE extent{};
    GetTextExtentPoint32(canvas.Dc(), L"1:05,20", 7, &extent);
    TextOut(canvas.Dc(), 3, 2, L"1:05,20", 7);
    const RECT ink = InkBox(canvas, 100, 30, RGB(255, 255, 255));
    EXPECT_EQ(ink.left, 3);
    EXPECT_EQ(ink.top, 2);
    EXPECT_EQ(ink.right, 3 + extent.cx);
    EXPECT_EQ(ink.bottom, 2 + extent.cy);
}

TEST(TextTest, CentredAlignmentCentresOnThePoint) {
    Canvas canvas(100, 30);
    canvas.Fill(RGB(255, 255, 255));
    // The background mode is not set here. The width check relies on the context's initial opaque
    // mode filling the whole extent.
    SetBkColor(canvas.Dc(), RGB(0, 0, 0));
    SetTextAlign(canvas.Dc(), TA_CENTER | TA_TOP);
    SIZE extent{};
    GetTextExtentPoint32(canvas.Dc(), L"0:02", 4, &extent);
    TextOut(canvas.Dc(), 50, 0, L"0:02", 4);
    const RECT ink = InkBox(canvas, 100, 30, RGB(255, 255, 255));
    // The half is rounded down: a width of 25 puts the left edge at 50 - 12 = 38.
    EXPECT_EQ(ink.left, 50 - extent.cx / 2);
    EXPECT_EQ(ink.right - ink.left, extent.cx);
}

TEST(TextTest, DrawTextMeasuresAndPlacesLines) {
    Canvas canvas(200, 100);
    canvas.Fill(RGB(255, 255, 255));
    TEXTMETRIC tm{};
    GetTextMetrics(canvas.Dc(), &tm);
    SIZE first{}, second{};
    GetTextExtentPoint32(canvas.Dc(), L"first line", 10, &first);
    GetTextExtentPoint32(canvas.Dc(), L"the second line", 15, &second);

    // Starts as an empty rectangle away from the origin, so the checks show that DT_CALCRECT keeps
    // left and top and moves only right and bottom. Nothing is drawn by the measuring call.
    RECT calc{10, 20, 10, 20};
    const int height = DrawText(canvas.Dc(), L"first line\nthe second line", -1, &calc, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(height, 2 * tm.tmHeight);
    // The wider of the two lines decides the width.
    EXPECT_EQ(calc.right, 10 + std::max(first.cx, second.cx));
    EXPECT_EQ(calc.bottom, 20 + 2 * tm.tmHeight);

    // Single line, centred both ways, clipped to the rectangle.
    SetBkMode(canvas.Dc(), OPAQUE);
    SetBkColor(canvas.Dc(), RGB(0, 0, 0));
    // Only 60 of the canvas's 100 rows, so centring on the canvas instead of the rectangle would
    // be noticed.
    RECT box{0, 0, 200, 60};
    DrawText(canvas.Dc(), L"first line", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    const RECT ink = InkBox(canvas, 200, 100, RGB(255, 255, 255));
    EXPECT_EQ(ink.left, (200 - first.cx) / 2);
    // With a cell height of 13 the top lands at 47 / 2 = 23.
    EXPECT_EQ(ink.top, (60 - tm.tmHeight) / 2);

    // An ampersand marks a mnemonic unless DT_NOPREFIX is given.
    RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
    DrawText(canvas.Dc(), L"&Save", -1, &a, DT_CALCRECT | DT_SINGLELINE);
    DrawText(canvas.Dc(), L"Save", -1, &b, DT_CALCRECT | DT_SINGLELINE);
    // The prefix character must add no width, so both strings measure the same.
    EXPECT_EQ(a.right, b.right);
}

TEST(TextTest, DrawTextClipsToItsRectangle) {
    Canvas canvas(100, 30);
    canvas.Fill(RGB(255, 255, 255));
    SetBkColor(canvas.Dc(), RGB(0, 0, 0));
    // Only 20 pixels wide, far less than the text needs, so the opaque background reaches both
    // edges and must stop exactly at 25.
    RECT box{5, 0, 25, 30};
    DrawText(canvas.Dc(), L"a long line of text", -1, &box, DT_SINGLELINE);
    const RECT ink = InkBox(canvas, 100, 30, RGB(255, 255, 255));
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.right, 25);
}

}  // namespace
