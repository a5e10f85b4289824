// The main program's artwork as dezodu_app_artwork embeds it: every picture has the size of
// the dialog it belongs to, the key colour only in the cut corners, crisp edges, the panel in
// the controls' face colour, and each dialog put together on the headless display the way its
// dialog class puts it together shows the artwork around controls that blend into the panel.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/skin/SkinBaseDialog.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Png.h"
#include "platform/resource/Resource.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"
#include "testing/TempDir.h"

namespace {

// The colour the dialog tests pass to AddBitmapPart, and the one the bitmaps must carry in their
// cut corners.
constexpr COLORREF kKey = RGB(255, 0, 255);
// The frame of every dialog picture (docs/visual-style.md).
constexpr int kRadius = 8;
// A picture is a header on top, a rim of kInset pixels on the other three sides and the panel
// inside. In the 232 x 166 login picture the panel covers columns 7 to 224 and rows 28 to 158.
constexpr int kHeader = 28;
constexpr int kInset = 7;
constexpr int kPanelRadius = 4;

// PNG and bitmap resources are numbered separately, so one number can name two pictures: 242 is
// the recording dialog's PNG here and a bitmap piece of the main window further down.
struct DialogArt {
    const char* name;
    WORD png;
    WORD bitmap;  // 0: the dialog has no bitmap part
    int width;
    int height;
    // In this table a pixel size is the dialog unit size times 1.75, rounded down: 161 x 104 units
    // give 281.75 x 182, stored as 281 x 182. A change to one pair needs the other changed too.
    short dluWidth;  // the dialog template's size
    short dluHeight;
};

// The dialog tests at the end pick rows 0, 1 and 2 by index, so new rows belong at the end.
const DialogArt kDialogs[] = {
    {"properties (dialog 102)", 240, 188, 281, 182, 161, 104},
    {"login (dialog 190)", 236, 0, 232, 166, 133, 95},
    {"sign-up (dialog 182)", 241, 189, 309, 327, 177, 187},
    {"recording (dialog 104)", 242, 216, 411, 245, 235, 140},
    {"live broadcast (dialog 105)", 239, 218, 273, 274, 156, 157},
};

// Looks in the running program itself (null module) under the custom resource type PNG. A missing
// resource gives null, which the tests assert against before they use the picture.
std::shared_ptr<platform::Surface> LoadPng(WORD id) {
    HRSRC resource = FindResource(nullptr, MAKEINTRESOURCE(id), L"PNG");
    if (resource == nullptr) return nullptr;
    return platform::DecodePng(LockResource(LoadResource(nullptr, resource)),
                               SizeofResource(nullptr, resource));
}

// Colours row by row from the top. At does not check its arguments, so callers assert the size
// before they read; a bitmap that failed to load is 0 x 0 and stops there.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours;
    COLORREF At(int x, int y) const { return colours[static_cast<std::size_t>(y) * width + x]; }
};

Pixels LoadBitmapPixels(WORD id) {
    Pixels out;
    HBITMAP bitmap = LoadBitmap(nullptr, MAKEINTRESOURCE(id));
    if (bitmap == nullptr) return out;
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    out.width = info.bmWidth;
    out.height = info.bmHeight;
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap can be read with GetPixel only while it is selected into a device context.
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) out.colours.push_back(GetPixel(dc, x, y));
    }
    // The old object goes back first: a bitmap that is still selected into a device context cannot
    // be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return out;
}

// PNG pixels hold alpha, red, green, blue from the top byte down, while a COLORREF has red in its
// lowest byte: 0xFF10233A becomes RGB(0x10, 0x23, 0x3A), which is 0x003A2310. Alpha is dropped, so
// callers test it separately.
COLORREF ColourOf(std::uint32_t argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Within the tolerance of the skinned dialogs' key test: such a pixel would be cut out.
bool NearKey(COLORREF c) {
    // Allows 16 steps per channel and includes the key itself. RGB(0xF0, 0x08, 0xF5) counts as
    // key, RGB(0xEE, 0, 0xFF) does not.
    return GetRValue(c) >= 0xEF && GetGValue(c) <= 0x10 && GetBValue(c) >= 0xEF;
}

// True in the four side x side squares at the corners, not just in the rounded part that is cut.
// With a width of 232 and a side of 8 the columns are 0 to 7 and 224 to 231. Coordinates outside
// the rectangle can pass too, so test the bounds first.
bool InCornerSquare(int x, int y, int width, int height, int side) {
    return (x < side || x >= width - side) && (y < side || y >= height - side);
}

// Measures a template without controls. WS_POPUP alone adds no caption or border, so the window is
// as large as its client area, and DS_SETFONT makes the 8 point font count in the conversion from
// dialog units.
SIZE TemplatePixels(short cx, short cy) {
    const DLGTEMPLATE dialog = {WS_POPUP | DS_SETFONT, 0, 0, 0, cx, cy, L"", 8, L"MS Shell Dlg", nullptr, 0};
    return platform::DialogTemplateSize(dialog);
}

TEST(ArtworkTest, EveryDialogPictureHasItsDialogsSize) {
    for (const DialogArt& art : kDialogs) {
        SCOPED_TRACE(art.name);
        // The dialog's template size in pixels, with the font our dialogs get, is the picture's.
        const SIZE dialog = TemplatePixels(art.dluWidth, art.dluHeight);
        // The template, the PNG and the bitmap, where there is one, must all agree with the table;
        // a difference between them would show as a gap or a cut-off edge.
        EXPECT_EQ(dialog.cx, art.width);
        EXPECT_EQ(dialog.cy, art.height);
        auto png = LoadPng(art.png);
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(png->Width(), art.width);
        EXPECT_EQ(png->Height(), art.height);
        if (art.bitmap != 0) {
            const Pixels bitmap = LoadBitmapPixels(art.bitmap);
            EXPECT_EQ(bitmap.width, art.width);
            EXPECT_EQ(bitmap.height, art.height);
        }
    }
}

TEST(ArtworkTest, BitmapCutsExactlyTheCornersThatThePngLeavesTransparent) {
    for (const DialogArt& art : kDialogs) {
        // The login dialog has no bitmap, so there is nothing to compare.
        if (art.bitmap == 0) continue;
        SCOPED_TRACE(art.name);
        auto png = LoadPng(art.png);
        const Pixels bitmap = LoadBitmapPixels(art.bitmap);
        ASSERT_NE(png, nullptr);
        // Both pictures are read with the same coordinates below, so their sizes have to match
        // first.
        ASSERT_EQ(bitmap.width, png->Width());
        ASSERT_EQ(bitmap.height, png->Height());
        // Faults are counted and checked after the loops, which gives one message per kind instead
        // of one per pixel.
        int keyed = 0;
        int disagree = 0;
        int keyOutsideCorners = 0;
        int nearKey = 0;
        int otherColour = 0;
        for (int y = 0; y < bitmap.height; ++y) {
            for (int x = 0; x < bitmap.width; ++x) {
                const COLORREF b = bitmap.At(x, y);
                const std::uint32_t p = png->Get(x, y);
                // Alpha is split at the middle here; the next test demands that it is only ever 0
                // or 255.
                const bool transparent = (p >> 24) < 128;
                if (b == kKey) {
                    ++keyed;
                    if (!InCornerSquare(x, y, bitmap.width, bitmap.height, kRadius)) ++keyOutsideCorners;
                } else if (NearKey(b)) {
                    // Close to the key but not equal to it: the window would lose this pixel
                    // although the picture means it to be seen.
                    ++nearKey;
                }
                // Counts both directions, a key pixel over an opaque one and a visible pixel over
                // a transparent one.
                if ((b == kKey) != transparent) ++disagree;
                // Colours are compared only where both pictures show something, since the colour
                // of a transparent pixel means nothing.
                if (b != kKey && !transparent && b != ColourOf(p)) ++otherColour;
            }
        }
        // Four pixels, one for each corner, would not be enough for a rounded outline.
        EXPECT_GT(keyed, 4) << "every corner is cut";
        EXPECT_EQ(disagree, 0) << "key colour where the PNG is opaque, or none where it is transparent";
        EXPECT_EQ(keyOutsideCorners, 0);
        EXPECT_EQ(nearKey, 0) << "colours this close to the key are cut out of the window too";
        EXPECT_EQ(otherColour, 0) << "the bitmap is the same picture as the PNG";
        EXPECT_EQ(bitmap.At(0, 0), kKey);
        EXPECT_EQ(bitmap.At(bitmap.width - 1, bitmap.height - 1), kKey);
    }
}

TEST(ArtworkTest, DialogPicturesHaveCrispEdgesAndThePanelInTheControlsFaceColour) {
    // Asked from the system at run time, because the standard controls paint with this colour; the
    // pictures have to match what it returns.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (const DialogArt& art : kDialogs) {
        SCOPED_TRACE(art.name);
        auto png = LoadPng(art.png);
        ASSERT_NE(png, nullptr);
        const int w = png->Width();
        const int h = png->Height();
        int halfAlpha = 0;
        int transparentInside = 0;
        int panelWrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = png->Get(x, y);
                const std::uint32_t alpha = p >> 24;
                // A partly transparent pixel needs blending with what lies behind the window,
                // which a plain key colour cut cannot do.
                if (alpha != 0 && alpha != 255) ++halfAlpha;
                if (alpha == 0 && !InCornerSquare(x, y, w, h, kRadius)) ++transparentInside;
                // The panel less its rounded corners: the standard controls paint their face
                // colour, so any other colour there would show boxes around them.
                const bool panel = x >= kInset && x < w - kInset && y >= kHeader && y < h - kInset &&
                                   !InCornerSquare(x - kInset, y - kHeader, w - 2 * kInset,
                                                   h - kHeader - kInset, kPanelRadius);
                // Both conditions matter: the pixel must be opaque and exactly the face colour.
                // For the login picture the panel rectangle handed to InCornerSquare is 218 x 131,
                // from 232 - 14 and 166 - 28 - 7.
                if (panel && (alpha != 255 || ColourOf(p) != face)) ++panelWrong;
            }
        }
        EXPECT_EQ(halfAlpha, 0) << "the outline must look the same without a compositor";
        EXPECT_EQ(transparentInside, 0);
        EXPECT_EQ(panelWrong, 0);
        for (POINT corner : {POINT{0, 0}, POINT{w - 1, 0}, POINT{0, h - 1}, POINT{w - 1, h - 1}}) {
            EXPECT_EQ(png->Get(corner.x, corner.y) >> 24, 0u) << corner.x << "," << corner.y;
        }
        // The header is the dark frame colour, not the panel's.
        const COLORREF header = ColourOf(png->Get(w / 2, kHeader / 2));
        // Taken in the middle of the header, at row 14. More blue than red, with red below 0x60,
        // describes a dark blue without fixing the exact shade.
        EXPECT_GT(GetBValue(header), GetRValue(header));
        EXPECT_LT(GetRValue(header), 0x60);
    }
}

TEST(ArtworkTest, TrayIconIsASquareWithItsCornersOpen) {
    HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(204));
    ASSERT_NE(icon, nullptr);
    auto picture = platform::IconPicture(icon);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 24);
    EXPECT_EQ(picture->Height(), 24);
    EXPECT_EQ(picture->Get(0, 0) >> 24, 0u);
    EXPECT_EQ(picture->Get(23, 23) >> 24, 0u);
    EXPECT_EQ(picture->Get(12, 12) >> 24, 255u);
    // Two pixels from the left edge at mid-height, so the square has to reach almost to the border
    // and not just fill the centre.
    EXPECT_EQ(picture->Get(2, 12) >> 24, 255u);
}

// The tiles of the tool lists: opaque bitmaps (no key colour, which a list would show as
// magenta) on black, their tile's outline in Night.
TEST(ArtworkTest, ToolListTilesAreOpaqueOnBlack) {
    struct Tile {
        WORD id;
        int width;
    };
    // 209 is a strip of eight tiles, 400 / 50; the others are single tiles.
    for (const Tile& tile : {Tile{209, 400}, Tile{214, 50}, Tile{220, 50}, Tile{233, 50}, Tile{234, 50},
                             Tile{235, 50}, Tile{236, 50}, Tile{237, 50}}) {
        SCOPED_TRACE(tile.id);
        const Pixels bitmap = LoadBitmapPixels(tile.id);
        ASSERT_EQ(bitmap.width, tile.width);
        ASSERT_EQ(bitmap.height, 50);
        int keyed = 0;
        // NearKey rather than an exact comparison, so that colours a key test would also cut are
        // counted.
        for (COLORREF c : bitmap.colours) keyed += NearKey(c) ? 1 : 0;
        EXPECT_EQ(keyed, 0);
        // Steps from tile to tile, so each tile in the strip is tested at its own corner and at
        // the middle of its top edge.
        for (int x = 0; x < tile.width; x += 50) {
            EXPECT_EQ(bitmap.At(x, 0), RGB(0, 0, 0)) << "black around the tile";
            EXPECT_EQ(bitmap.At(x + 25, 2), RGB(0x10, 0x23, 0x3A)) << "the tile's outline";
        }
    }
    // The frame over the icons: black outside, transparent inside.
    auto frame = LoadPng(252);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Width(), 50);
    EXPECT_EQ(frame->Height(), 50);
    // The whole value is compared, alpha included: the corner must be opaque black, not merely
    // black. The transparent centre lets the icon underneath show.
    EXPECT_EQ(frame->Get(0, 0), 0xFF000000u);
    EXPECT_EQ(frame->Get(25, 25) >> 24, 0u);
}

// The main window's frame comes in pieces of one picture: each piece has the size its place
// in the window gives it, the outer corners are cut (key colour in the bitmap, transparent in
// the PNG) and nothing inside the frame is.
TEST(ArtworkTest, MainWindowPiecesFitTogether) {
    // The sizes below add up. In the bitmap set the rows are 17 + 353 + 18, 17 + 362 + 9 and 80 +
    // 290 + 18, each 388 wide, and the heights are 22 + 118 + 28 = 168. The PNG set cuts the same
    // 388 x 168 differently, with 33 + 107 + 28 for the heights. Change one piece and its
    // neighbours must follow.
    constexpr int W = 370, H = 140, Bottom = 28;
    struct Piece {
        WORD id;
        // Chooses the loader, and with it the numbering: bitmap 235 is a tool tile, PNG 235 is a
        // corner of this window.
        bool png;
        int width, height;
        bool cutTopLeft, cutTopRight, cutBottomLeft, cutBottomRight;
    };
    // The nine bitmap pieces come first, then the nine PNG pieces. Within each set four pieces
    // carry one cut corner each, which together are the window's four outer corners.
    const Piece kPieces[] = {
        {221, false, 17, 22, true, false, false, false},     {225, false, W - 17, 22, false, false, false, false},
        {222, false, 18, 22, false, true, false, false},     {226, false, 17, H - 22, false, false, false, false},
        {228, false, 9, H - 22, false, false, false, false}, {242, false, 80, Bottom, false, false, true, false},
        {227, false, W - 80, Bottom, false, false, false, false}, {224, false, 18, Bottom, false, false, false, true},
        {229, false, W + 9 - 17, H - 22, false, false, false, false},
        {232, true, 33, 33, true, false, false, false},      {246, true, W + 4 - 33, 33, false, false, false, false},
        {233, true, 14, 33, false, true, false, false},      {244, true, 32, H - 33, false, false, false, false},
        {245, true, 13, H - 33, false, false, false, false}, {235, true, 18, Bottom, false, false, false, true},
        {249, true, 106, Bottom, false, false, true, false}, {247, true, W - 106, Bottom, false, false, false, false},
        {248, true, W + 5 - 32, H - 33, false, false, false, false},
    };
    for (const Piece& piece : kPieces) {
        SCOPED_TRACE(piece.id);
        const int w = piece.width, h = piece.height;
        const POINT corners[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
        // Runs in the same order as corners, so index i means the same corner in both; the failure
        // message prints it.
        const bool cut[] = {piece.cutTopLeft, piece.cutTopRight, piece.cutBottomLeft, piece.cutBottomRight};
        if (piece.png) {
            auto png = LoadPng(piece.id);
            ASSERT_NE(png, nullptr);
            ASSERT_EQ(png->Width(), w);
            ASSERT_EQ(png->Height(), h);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(png->Get(corners[i].x, corners[i].y) >> 24, cut[i] ? 0u : 255u) << i;
            // The centre is tested as well, so a piece that is transparent all over cannot pass.
            EXPECT_EQ(png->Get(w / 2, h / 2) >> 24, 255u);
        } else {
            const Pixels bitmap = LoadBitmapPixels(piece.id);
            ASSERT_EQ(bitmap.width, w);
            ASSERT_EQ(bitmap.height, h);
            // Works both ways: a cut corner must be near the key and an inner corner must not be,
            // or the window would get a hole at the seam.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(NearKey(bitmap.At(corners[i].x, corners[i].y)), cut[i]) << i;
            EXPECT_FALSE(NearKey(bitmap.At(w / 2, h / 2)));
        }
    }
    // The tool lists' ground in the middle is black.
    EXPECT_EQ(LoadBitmapPixels(229).At(100, 50), RGB(0, 0, 0));
}

TEST(ArtworkTest, MainWindowButtonStripsAndTrayIcons) {
    // Strips hold five button states side by side, so frame n starts at n * frameWidth; the 11 x 6
    // strip is 55 pixels wide.
    struct Strip {
        WORD id;
        int frameWidth, frameHeight;
    };
    for (const Strip& strip : {Strip{215, 24, 22}, Strip{167, 24, 22}, Strip{169, 24, 22}, Strip{217, 24, 22},
                               Strip{146, 11, 6}}) {
        SCOPED_TRACE(strip.id);
        const Pixels bitmap = LoadBitmapPixels(strip.id);
        ASSERT_EQ(bitmap.width, strip.frameWidth * 5);
        ASSERT_EQ(bitmap.height, strip.frameHeight);
        for (int frame = 0; frame < 5; ++frame) {
            const int x = frame * strip.frameWidth;
            EXPECT_TRUE(NearKey(bitmap.At(x, 0))) << "the rounded corner is cut";
            // Half-way across and one row above the last, so each frame must have a body and not
            // be key colour throughout.
            EXPECT_FALSE(NearKey(bitmap.At(x + strip.frameWidth / 2, strip.frameHeight - 2)));
        }
        // Pressed and disabled differ from normal.
        const int mid = strip.frameHeight - 3;
        // The same spot in frame 0 and frame 1, then in frame 0 and frame 4. In a 24-pixel strip
        // these are columns 3, 27 and 99, all in row 19.
        EXPECT_NE(bitmap.At(3, mid), bitmap.At(strip.frameWidth + 3, mid));
        EXPECT_NE(bitmap.At(3, mid), bitmap.At(4 * strip.frameWidth + 3, mid));
    }
    for (WORD id : {194, 196, 205}) {
        SCOPED_TRACE(id);
        HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(id));
        ASSERT_NE(icon, nullptr);
        auto picture = platform::IconPicture(icon);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width(), 24);
        EXPECT_EQ(picture->Get(0, 0) >> 24, 0u);
        EXPECT_EQ(picture->Get(12, 12) >> 24, 255u);
    }
}

// The music library window: its own bottom-left corner fits the main window's pieces it is
// made of, its button strips are five frames, and its row images are four marks on the key
// colour (the list's mask).
TEST(ArtworkTest, LibraryWindowCornerStripsAndRowImages) {
    // As wide as the main window's left edge (bitmap 226, 17 pixels) and as high as its bottom
    // band (28 pixels), so it can stand in their corner.
    const Pixels corner = LoadBitmapPixels(223);
    ASSERT_EQ(corner.width, 17);
    ASSERT_EQ(corner.height, 28);
    EXPECT_TRUE(NearKey(corner.At(0, 27)));
    EXPECT_FALSE(NearKey(corner.At(8, 10)));
    // The last column of the corner against the first column of the band beside it: a difference
    // would show as a seam.
    EXPECT_EQ(corner.At(16, 5), LoadBitmapPixels(227).At(0, 5)) << "the bottom band goes on";
    auto png = LoadPng(234);
    ASSERT_NE(png, nullptr);
    // The size of PNG 249, the main window's own bottom-left piece.
    EXPECT_EQ(png->Width(), 106);
    EXPECT_EQ(png->Height(), 28);
    EXPECT_EQ(png->Get(0, 27) >> 24, 0u);
    EXPECT_EQ(png->Get(50, 14) >> 24, 255u);
    for (WORD id : {230, 232}) {
        SCOPED_TRACE(id);
        const Pixels strip = LoadBitmapPixels(id);
        ASSERT_EQ(strip.width, 120);
        ASSERT_EQ(strip.height, 22);
        for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(NearKey(strip.At(frame * 24, 0)));
        // Frame 4 starts at column 96, so column 99 of the strip is the counterpart of column 3.
        EXPECT_NE(strip.At(3, 19), strip.At(4 * 24 + 3, 19)) << "disabled differs from normal";
    }
    const Pixels rows = LoadBitmapPixels(231);
    ASSERT_EQ(rows.width, 64);
    ASSERT_EQ(rows.height, 16);
    for (int image = 0; image < 4; ++image) {
        SCOPED_TRACE(image);
        EXPECT_TRUE(NearKey(rows.At(image * 16, 0))) << "the ground is the mask colour";
        // Counts what is left once the mask is taken out. More than 20 of an image's 256 pixels
        // must remain, so an empty image fails.
        int marked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) marked += NearKey(rows.At(image * 16 + x, y)) ? 0 : 1;
        EXPECT_GT(marked, 20);
    }
    EXPECT_NE(rows.At(4, 12), rows.At(16 + 4, 12)) << "the two notes differ in colour";
}

TEST(ArtworkTest, LoginStringsAreEmbedded) {
    // The %d stays as it is: the test compares the stored text, not the formatted one.
    const struct {
        UINT id;
        const wchar_t* text;
    } kStrings[] = {{206, L"Zarvio login"}, {207, L"[%d]Zarvio login..."}, {208, L"OK"}, {209, L"[%d]OK"}};
    for (const auto& s : kStrings) {
        wchar_t buffer[64];
        // LoadStringW returns the number of characters copied and 0 for a missing string, so a
        // wrong length shows up here before the text is compared.
        EXPECT_EQ(LoadStringW(nullptr, s.id, buffer, 64), static_cast<int>(std::wcslen(s.text))) << s.id;
        EXPECT_STREQ(buffer, s.text);
    }
}

// The dialogs put together as their dialog classes put them together, on templates laid out
// as docs/visual-style.md proposes. A template placed at a dialog unit that is not a multiple
// of 4 rounds to a size one pixel off; the program's templates, like these, sit at (0, 0).
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Without a caption or border the window equals its client area, which lets the picture and the
// template have the same size. DS_SETFONT brings the template's font into the unit conversion.
constexpr DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | DS_SETFONT;

// Positions and sizes are dialog units. The Save button ends at 104 + 50 = 154, which leaves the 7
// units of margin that the labels have on the left. The combo box's 80 units include its opened
// list, so it reaches past the controls below only when it drops down.
const DLGITEMTEMPLATE kPropertiesItems[] = {
    {kChild | SS_LEFT, 0, 7, 23, 147, 8, 0xFFFF, WC_STATICW, L"Video device:"},
    {kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 7, 33, 147, 80, 1000, WC_COMBOBOXW, L""},
    {kChild | WS_TABSTOP | WS_DISABLED | BS_AUTOCHECKBOX, 0, 7, 51, 92, 10, 1022, WC_BUTTONW,
     L"Run on Windows Startup"},
    {kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 63, 92, 10, 1032, WC_BUTTONW, L"Start reduced"},
    {kChild | WS_TABSTOP | WS_DISABLED | BS_AUTOCHECKBOX, 0, 7, 75, 92, 10, 1033, WC_BUTTONW,
     L"Stop FT on minimize"},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 104, 84, 50, 14, 1001, WC_BUTTONW, L"Save"},
};
// The size in units repeats the first row of kDialogs; Check compares the resulting window with
// that row's pixels.
const DLGTEMPLATE kProperties = {kDialogStyle,
                                 0,
                                 0,
                                 0,
                                 161,
                                 104,
                                 L"",
                                 8,
                                 L"MS Shell Dlg",
                                 kPropertiesItems,
                                 static_cast<WORD>(std::size(kPropertiesItems))};

// The fields and the Exit button both end at 126 units, 7 short of the dialog's 133.
const DLGITEMTEMPLATE kLoginItems[] = {
    {kChild | SS_LEFT, 0, 7, 23, 40, 8, 0xFFFF, WC_STATICW, L"User name:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 50, 21, 76, 12, 1023, WC_EDITW, L""},
    {kChild | SS_LEFT, 0, 7, 37, 40, 8, 0xFFFF, WC_STATICW, L"Password:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 0, 50, 35, 76, 12, 1024, WC_EDITW, L""},
    {kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 50, 119, 10, 1025, WC_BUTTONW, L"Remember my password"},
    {kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 61, 119, 10, 1034, WC_BUTTONW, L"Autologin on startup"},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 22, 74, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 76, 74, 50, 14, IDCANCEL, WC_BUTTONW, L"Exit"},
};
const DLGTEMPLATE kLogin = {kDialogStyle,
                            0,
                            0,
                            0,
                            133,
                            95,
                            L"",
                            8,
                            L"MS Shell Dlg",
                            kLoginItems,
                            static_cast<WORD>(std::size(kLoginItems))};

// The tab control starts empty; the sign-up test adds its tabs once the dialog is initialised. No
// label or check box is listed here, so Check tests only the frame and the panel for this dialog.
const DLGITEMTEMPLATE kSignUpItems[] = {
    {kChild | WS_TABSTOP, 0, 15, 23, 145, 124, 1023, WC_TABCONTROLW, L""},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 56, 156, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 110, 156, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
const DLGTEMPLATE kSignUp = {kDialogStyle,
                             0,
                             0,
                             0,
                             177,
                             187,
                             L"",
                             8,
                             L"MS Shell Dlg",
                             kSignUpItems,
                             static_cast<WORD>(std::size(kSignUpItems))};

// Stands in for the program's dialog classes. A test passes in the artwork calls that belong
// before or after the base class's initialisation, since the dialogs differ in that order. The
// resource id is 0 because the template comes from memory through CreateIndirect.
class ArtDialog : public CSkinBaseDialog {
public:
    ArtDialog(std::function<void(ArtDialog&)> before, std::function<void(ArtDialog&)> after)
        : CSkinBaseDialog(0, nullptr), m_before(std::move(before)), m_after(std::move(after)) {}

    BOOL OnInitDialog() override {
        // Either hook may be left empty, and calling an empty std::function would throw.
        if (m_before) m_before(*this);
        const BOOL result = CSkinBaseDialog::OnInitDialog();
        if (m_after) m_after(*this);
        AddOwnZOrderLink(1);
        return result;
    }

private:
    std::function<void(ArtDialog&)> m_before;
    std::function<void(ArtDialog&)> m_after;
};

// Handles what is waiting and returns without blocking once the queue is empty. The limit ends the
// loop even if handling messages keeps producing new ones.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class ArtworkDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be in place before a window is created. At 800 x 600 there is room for each
        // checked dialog at (kX, kY); the sign-up dialog, the largest of them, ends at (409, 377).
        platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600));
        InitCommonControls();  // the tab control, as the program's start-up does
    }

    // Shows the dialog at (kX, kY) on a black desktop, checks what the screen shows and keeps
    // the screenshot in the test's folder.
    void Check(ArtDialog& dialog, const DLGTEMPLATE& dialogTemplate, const DialogArt& art, const char* shot) {
        SCOPED_TRACE(art.name);
        ASSERT_TRUE(dialog.CreateIndirect(&dialogTemplate));
        // SWP_NOSIZE makes the two zeros ignored, so the size under test is still the one that
        // came from the template.
        SetWindowPos(dialog, nullptr, kX, kY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // The dialog has to paint before the screenshot is taken.
        Pump();
        RECT window{};
        GetWindowRect(dialog, &window);
        EXPECT_EQ(window.right - window.left, art.width);
        EXPECT_EQ(window.bottom - window.top, art.height);
        RECT images{};
        dialog.GetPngImagesRect(&images);
        EXPECT_TRUE(EqualRect(&images, &window)) << "the artwork lies exactly behind the dialog";

        auto screen = platform::Display().Screenshot();
        ASSERT_TRUE(screen);
        EXPECT_TRUE(platform::SavePicturePng(*screen, (m_dir.Path() / shot).string()));
        // Takes positions inside the dialog and adds its place on the screen: at(0, 0) reads the
        // screen at (100, 50).
        auto at = [&](int x, int y) { return ColourOf(screen->Get(kX + x, kY + y)); };
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        // Outside the rounded corners the black desktop shows; the header is the frame's blue.
        EXPECT_EQ(at(0, 0), RGB(0, 0, 0));
        EXPECT_EQ(at(art.width - 1, art.height - 1), RGB(0, 0, 0));
        // Compared with the PNG itself instead of a fixed colour, so a new shade in the artwork
        // needs no change here.
        EXPECT_EQ(at(art.width / 2, kHeader / 2),
                  ColourOf(LoadPng(art.png)->Get(art.width / 2, kHeader / 2)));
        // Between the controls, the panel of the artwork shows through the keyed dialog.
        EXPECT_EQ(at(art.width - kInset - 3, kHeader + 3), face);
        // The controls' own faces sit on the panel without a visible box: the right end of
        // each label and check box, where no text is, has the panel's colour.
        for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[32] = {};
            GetClassNameW(child, className, 32);
            const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
            // The low four bits of a button's style hold its kind, so push buttons, which share
            // the class, are told apart from check boxes.
            const bool label = std::wstring(className) == WC_STATICW ||
                               (std::wstring(className) == WC_BUTTONW && (style & 0xF) == BS_AUTOCHECKBOX);
            // Push buttons, edit fields, combo boxes and the tab control leave the loop here,
            // before the colour check and the bounds checks.
            if (!label) continue;
            RECT r{};
            GetWindowRect(child, &r);
            // The rectangle is in screen coordinates, hence the subtraction. The point lies two
            // pixels in from the right edge at mid-height; a longer text that reached it would
            // fail the check.
            EXPECT_EQ(at(r.right - kX - 2, (r.top + r.bottom) / 2 - kY), face) << GetDlgCtrlID(child);
            // Every control lies inside the panel.
            EXPECT_GE(r.left - kX, kInset);
            EXPECT_GE(r.top - kY, kHeader);
            EXPECT_LE(r.right - kX, art.width - kInset);
            EXPECT_LE(r.bottom - kY, art.height - kInset);
        }
    }

    static constexpr int kX = 100;
    static constexpr int kY = 50;
    testing_support::TempDir m_dir;
};

TEST_F(ArtworkDialogTest, PropertiesDialog) {
    // Both layers are added before the base class initialises, with the same rectangle and
    // anchors, so the bitmap's cut corners and the PNG's transparent ones fall together. The empty
    // second hook is skipped.
    ArtDialog dialog(
        [](ArtDialog& d) {
            d.AddBitmapPart(188, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, kKey);
            d.AddPngImage(240, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
        },
        {});
    Check(dialog, kProperties, kDialogs[0], "properties.png");
}

TEST_F(ArtworkDialogTest, LoginDialogKeepsItsTemplateSizeAndThePngFillsIt) {
    // With no bitmap part the PNG is the only layer. It is added after the base class has
    // initialised, and the background is then rendered explicitly.
    ArtDialog dialog({}, [](ArtDialog& d) {
        d.AddPngImage(236, RECT{0, 0, 0, 0}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
        d.RenderBackground();
    });
    Check(dialog, kLogin, kDialogs[1], "login.png");
}

TEST_F(ArtworkDialogTest, SignUpDialog) {
    ArtDialog dialog(
        [](ArtDialog& d) {
            d.AddBitmapPart(189, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, kKey);
            d.AddPngImage(241, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
        },
        [](ArtDialog& d) {
            for (const wchar_t* name : {L"Mandatory", L"Optional"}) {
                TCITEMW item{};
                // Tells the control that only the text is filled in. The cast below is needed
                // because the structure serves for reading and writing; inserting only reads the
                // text.
                item.mask = TCIF_TEXT;
                item.pszText = const_cast<wchar_t*>(name);
                SendDlgItemMessageW(d, 1023, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
            }
        });
    Check(dialog, kSignUp, kDialogs[2], "sign-up.png");
}

}  // namespace

// The preview window's pictures and button strips: their sizes, and the shape bitmap keyed
// exactly where the picture is transparent (its four corners).
TEST(ArtworkTest, PreviewPicturesAndStripsHaveTheirSizes) {
    // 193 has the size of PNG 238, the picture it gives the shape for. The three 55-pixel strips
    // are five frames of 11 pixels each.
    const struct {
        WORD id;
        int width;
        int height;
    } kBitmaps[] = {{193, 371, 302}, {202, 335, 255}, {145, 55, 11}, {219, 55, 11}, {146, 55, 6}};
    for (const auto& b : kBitmaps) {
        SCOPED_TRACE(b.id);
        HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(b.id));
        ASSERT_NE(bitmap, nullptr);
        BITMAP info{};
        // Only the header is asked for, which is enough for the size; the pixels are not read.
        ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, b.width);
        EXPECT_EQ(info.bmHeight, b.height);
        DeleteObject(bitmap);
    }
    // Two opposite corners must be clear and a point near the centre opaque.
    auto picture = LoadPng(238);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 371);
    EXPECT_EQ(picture->Height(), 302);
    EXPECT_EQ(picture->Get(0, 0) >> 24, 0u);
    EXPECT_EQ(picture->Get(370, 301) >> 24, 0u);
    EXPECT_EQ(picture->Get(185, 150) >> 24, 255u);
}
