/*
 * Checks CDib from several sides: the layout it derives from a header, the regions it cuts by key
 * colour, drawing, loading from resources, and storing and loading BMP files. Most tests build a
 * small picture with MakePacked24, attach it without handing over ownership and compare the result
 * with pixels worked out separately. RegionPixels turns a region back into a set of points for
 * such comparisons. Stored produces the valid file bytes that the loading tests read back or
 * damage one field at a time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "jovixserv/skin/Archive.h"
#include "jovixserv/skin/Dib.h"
#include "platform/gdi/Gdi.h"
#include "testing/BmpSamples.h"
#include "testing/TempDir.h"

namespace {

using PixelSet = std::set<std::pair<int, int>>;

// A packed 24-bit bottom-up DIB (header, rows) from a colour function over (x, y) from the top.
std::unique_ptr<BYTE[]> MakePacked24(int width, int height, const std::function<COLORREF(int, int)>& color) {
    // Rows are padded to whole 4-byte units: width 3 gives 72 bits, rounded up to 96, so 12 bytes;
    // width 10 gives 240 bits, rounded up to 256, so 32 bytes.
    const int stride = ((width * 24 + 31) / 32) * 4;
    // make_unique zeroes the block, so the padding bytes have a fixed value when rows are stored
    // and compared.
    auto block = std::make_unique<BYTE[]>(sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(stride) * height);
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(block.get(), &header, sizeof(header));
    BYTE* bits = block.get() + sizeof(header);
    for (int y = 0; y < height; ++y) {
        // A positive height means that the bottom row comes first in memory, so with height 2 the
        // top row y = 0 is written as the second row.
        BYTE* row = bits + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const COLORREF c = color(x, y);
            // 24-bit DIB pixels are stored blue, green, red.
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return block;
}

PixelSet RegionPixels(HRGN region, int width, int height) {
    PixelSet set;
    // The scan goes one pixel beyond the picture on each side, so a region that spills over its
    // edge yields extra points and fails the comparison.
    for (int y = -1; y <= height; ++y) {
        for (int x = -1; x <= width; ++x) {
            if (PtInRegion(region, x, y)) set.insert({x, y});
        }
    }
    return set;
}

// Red and blue are equal in this key, so it cannot reveal swapped channels; a separate test uses
// pure red for that.
constexpr COLORREF kKey = 0xFF00FF;
// 16 for each channel, counted upwards from the key: green 0 to 16 matches, while red 254 lies
// below 255 and does not.
constexpr COLORREF kTolerance = 0x101010;

TEST(DibTest, RegionOfAKeyColouredPictureIsExactlyItsOtherPixels) {
    // Short runs everywhere: 240 x 40 with runs of 1 to 3 pixels gives far more than 2000 rectangles.
    std::mt19937 random(6101);
    constexpr int kWidth = 240;
    constexpr int kHeight = 40;
    std::vector<COLORREF> pixels(kWidth * kHeight);
    PixelSet expected;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The divisor runs from 1 to 3 with (x + y) % 3, which breaks up the runs. At (4, 0)
            // it is 2, and 4 / 2 = 2 is even, so the pixel is key; at (3, 0) it is 1, and 3 is
            // odd, so only the random draw can make it key.
            const bool key = (x / (1 + (x + y) % 3)) % 2 == 0 || random() % 7 == 0;
            // Key pixels vary within the tolerance; the others sit just outside it or far away.
            COLORREF c;
            if (key) {
                c = RGB(255, static_cast<BYTE>(random() % 17), 255);
            } else {
                // The first three miss the key by a single step in one channel: red one too low,
                // green one above the tolerance, blue one too low.
                const COLORREF near[] = {RGB(254, 0, 255), RGB(255, 17, 255), RGB(255, 0, 254), RGB(0, 0, 255),
                                         RGB(255, 0, 0), RGB(20, 120, 40)};
                c = near[random() % 6];
                expected.insert({x, y});
            }
            pixels[y * kWidth + x] = c;
        }
    }
    // Counts where a run of kept pixels starts: a kept pixel at the left edge or after a key
    // pixel. This proves that the generated picture is as broken up as the test needs.
    int runs = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (expected.count({x, y}) && (x == 0 || !expected.count({x - 1, y}))) ++runs;
        }
    }
    ASSERT_GT(runs, 2000);

    auto packed = MakePacked24(kWidth, kHeight, [&](int x, int y) { return pixels[y * kWidth + x]; });
    CDib dib;
    // The object works on this block in place, so the block must outlive it; being declared first,
    // it is destroyed last.
    ASSERT_TRUE(dib.Attach(reinterpret_cast<BITMAPINFO*>(packed.get()), false, nullptr));
    HRGN region = dib.CreateRegion(kKey, kTolerance);
    ASSERT_NE(region, nullptr);
    // Comparing whole sets catches missing pixels as well as surplus ones.
    EXPECT_EQ(RegionPixels(region, kWidth, kHeight), expected);
    DeleteObject(region);
}

TEST(DibTest, KeyColourComparesEachChannelWithItsOwnByte) {
    // Red key: red pixels are cut out, blue ones stay (the channels are not swapped).
    auto packed = MakePacked24(2, 1, [](int x, int) { return x == 0 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
    CDib dib;
    dib.Attach(reinterpret_cast<BITMAPINFO*>(packed.get()), false, nullptr);
    // With a tolerance of 0 only the exact key colour is cut out.
    HRGN region = dib.CreateRegion(RGB(255, 0, 0), 0);
    ASSERT_NE(region, nullptr);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_TRUE(PtInRegion(region, 1, 0));
    DeleteObject(region);
}

TEST(DibTest, ToleranceBoundsAreInclusive) {
    struct Case {
        COLORREF pixel;
        bool transparent;
    };
    // Green 16 is the last value cut out and 17 the first one kept. Red or blue at 254 is kept,
    // because the tolerance does not reach below the key.
    const Case cases[] = {{RGB(255, 16, 255), true}, {RGB(255, 0, 255), true}, {RGB(254, 0, 255), false},
                          {RGB(255, 17, 255), false}, {RGB(255, 0, 254), false}};
    for (const Case& c : cases) {
        auto packed = MakePacked24(1, 1, [&](int, int) { return c.pixel; });
        CDib dib;
        dib.Attach(reinterpret_cast<BITMAPINFO*>(packed.get()), false, nullptr);
        HRGN region = dib.CreateRegion(kKey, kTolerance);
        // Even when the only pixel is cut out, a region handle comes back; it is merely empty.
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(PtInRegion(region, 0, 0) == FALSE, c.transparent) << std::hex << c.pixel;
        DeleteObject(region);
    }
}

TEST(DibTest, AllKeyGivesAnEmptyRegionAndNoKeyTheWholePicture) {
    auto allKey = MakePacked24(5, 4, [](int, int) { return kKey; });
    CDib dib;
    dib.Attach(reinterpret_cast<BITMAPINFO*>(allKey.get()), false, nullptr);
    HRGN empty = dib.CreateRegion(kKey, kTolerance);
    ASSERT_NE(empty, nullptr);
    RECT box{};
    // An empty region is a valid handle of type NULLREGION, unlike the null that an object without
    // a picture returns.
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    DeleteObject(empty);

    // Blue is 7 throughout, far from the key's 255, so no pixel can match.
    auto noKey = MakePacked24(5, 4, [](int x, int y) { return RGB(x * 10, y * 10, 7); });
    // Attaching again to the same object replaces the picture, and the region below must come from
    // the new one.
    dib.Attach(reinterpret_cast<BITMAPINFO*>(noKey.get()), false, nullptr);
    HRGN full = dib.CreateRegion(kKey, kTolerance);
    HRGN rect = CreateRectRgn(0, 0, 5, 4);
    EXPECT_TRUE(EqualRgn(full, rect));
    DeleteObject(full);
    DeleteObject(rect);
}

TEST(DibTest, LayoutFollowsTheHeader) {
    struct Case {
        LONG width;
        WORD bits;
        DWORD clrUsed;
        DWORD expectedImage;
        int expectedColors;
        bool palette;
    };
    // The expected size is the padded row length times two rows: 33 pixels of 1 bit need 64 bits,
    // so 8 bytes a row. A clrUsed of 0 means the full table for the bit depth, 256 at 8 bits,
    // while 3 means just three entries.
    const Case cases[] = {
        {3, 24, 0, 12 * 2, 0, false},
        {4, 24, 0, 12 * 2, 0, false},
        {5, 32, 0, 20 * 2, 0, false},
        {9, 8, 0, 12 * 2, 256, true},
        {9, 8, 3, 12 * 2, 3, true},
        {33, 1, 0, 8 * 2, 2, true},
        {3, 4, 0, 4 * 2, 16, true},
    };
    for (const Case& c : cases) {
        // Room for the largest colour table, 256 entries of 4 bytes, and for the pixel rows, at
        // most 40 bytes here.
        std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 256 * 4 + 64, 0);
        BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), c.width, 2, 1, c.bits, BI_RGB, 0, 0, 0, c.clrUsed, 0};
        std::memcpy(block.data(), &header, sizeof(header));
        CDib dib;
        dib.Attach(reinterpret_cast<BITMAPINFO*>(block.data()), false, nullptr);
        EXPECT_EQ(dib.ImageSize(), c.expectedImage) << c.width << "x" << c.bits;
        EXPECT_EQ(dib.ColorCount(), c.expectedColors);
        EXPECT_EQ(dib.Palette() != nullptr, c.palette);
        // Pixels follow the header and the colour table: with three colours they start at 40 + 12
        // = 52.
        EXPECT_EQ(dib.Bits(), block.data() + sizeof(BITMAPINFOHEADER) + 4 * c.expectedColors);
        // Only pictures with a colour table can produce a palette.
        EXPECT_EQ(dib.MakePalette(), c.palette);
    }
}

TEST(DibTest, EmptyBitmapDrawsAndMakesNothing) {
    CDib dib;
    // An object that never received a picture has to answer each call with zero, false or null
    // instead of failing.
    EXPECT_EQ(dib.GetSize().cx, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(dib.Draw(dc, 0, 0, 1, 1));
    EXPECT_EQ(dib.CreateBitmap(dc), nullptr);
    EXPECT_EQ(dib.CreateRegion(kKey, kTolerance), nullptr);
    EXPECT_FALSE(dib.MakePalette());
    DeleteDC(dc);
}

TEST(DibTest, DrawsOneFrameOfAStrip) {
    // Five 2 x 2 frames side by side, frame i coloured (i * 40, 0, 0).
    auto packed = MakePacked24(10, 2, [](int x, int) { return RGB((x / 2) * 40, 0, 0); });
    CDib dib;
    dib.Attach(reinterpret_cast<BITMAPINFO*>(packed.get()), false, nullptr);
    BITMAPINFO info{};
    // The negative height makes the target top-down, with its first row at the top.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    // Takes the 2 x 2 frame that starts at x = 6 and stretches it to 4 x 4. Frame 3 has red 3 * 40
    // = 120, so a pixel from a neighbouring frame would show as 80 or 160.
    ASSERT_TRUE(dib.Draw(dc, 0, 0, 4, 4, 3 * 2, 0, 2, 2));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, y), RGB(120, 0, 0)) << x << "," << y;
    }
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
}

TEST(DibTest, LoadsItsPictureFromTheProgramResources) {
    CDib dib;
    ASSERT_TRUE(dib.LoadFromResource(188));
    EXPECT_EQ(dib.GetSize().cx, 40);
    EXPECT_EQ(dib.GetSize().cy, 20);
    HRGN region = dib.CreateRegion(kKey, kTolerance);
    ASSERT_NE(region, nullptr);
    PixelSet expected;
    for (int y = 5; y < 15; ++y) {
        for (int x = 10; x < 30; ++x) {
            // The expected shape is a 20 x 10 block at (10, 5) with a 4 x 4 hole at (12, 7), which
            // leaves 200 - 16 = 184 pixels.
            if (!(x >= 12 && x < 16 && y >= 7 && y < 11)) expected.insert({x, y});
        }
    }
    EXPECT_EQ(RegionPixels(region, 40, 20), expected);
    DeleteObject(region);

    // A failed load must also drop the picture loaded before, so that size and header read as
    // empty.
    EXPECT_FALSE(dib.LoadFromResource(189));
    EXPECT_EQ(dib.GetSize().cx, 0);
    EXPECT_EQ(dib.Info(), nullptr);
}

TEST(DibTest, InfoHeldInGlobalMemoryIsFreedWithTheObject) {
    auto packed = MakePacked24(2, 2, [](int, int) { return RGB(1, 2, 3); });
    // Two rows of 2 pixels: 6 bytes each, padded to 8, give 16.
    const std::size_t size = sizeof(BITMAPINFOHEADER) + 16;
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, size);
    void* memory = GlobalLock(global);
    std::memcpy(memory, packed.get(), size);
    {
        // The inner scope destroys the object before the handle is examined again.
        CDib dib;
        dib.Attach(static_cast<BITMAPINFO*>(memory), true, global);
        EXPECT_EQ(GlobalSize(global), size);
    }
    // A size of 0 shows that the handle is gone, and GlobalFree returns the handle itself when it
    // cannot free it.
    EXPECT_EQ(GlobalSize(global), 0u);
    EXPECT_EQ(GlobalFree(global), global);  // already freed
}

std::string Stored(const std::function<COLORREF(int, int)>& color, int width, int height) {
    auto packed = MakePacked24(width, height, color);
    CDib dib;
    dib.Attach(reinterpret_cast<BITMAPINFO*>(packed.get()), false, nullptr);
    std::stringstream stream;
    CArchive archive(stream, CArchive::store);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(dib.Serialize(archive));
    return stream.str();
}

TEST(DibTest, StoresAndLoadsABmpFile) {
    const std::string bytes = Stored([](int x, int y) { return RGB(x * 30, y * 50, 9); }, 3, 2);
    // File header, info header and two rows of 3 pixels, each padded from 9 to 12 bytes.
    ASSERT_EQ(bytes.size(), 14u + 40 + 24);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    std::stringstream stream(bytes);
    CArchive archive(stream, CArchive::load);
    CDib dib;
    ASSERT_TRUE(dib.Serialize(archive));
    EXPECT_EQ(dib.GetSize().cx, 3);
    EXPECT_EQ(dib.GetSize().cy, 2);
    EXPECT_EQ(dib.ImageSize(), 24u);
    // The pixel rows start at 14 + 40 = 54 in the file and must come back byte for byte, padding
    // included.
    EXPECT_EQ(std::memcmp(dib.Bits(), bytes.data() + 54, 24), 0);
    HRGN region = dib.CreateRegion(kKey, kTolerance);
    HRGN full = CreateRectRgn(0, 0, 3, 2);
    EXPECT_TRUE(EqualRgn(region, full));
    DeleteObject(region);
    DeleteObject(full);
}

TEST(DibTest, LoadRefusesEveryBadHeaderBeforeAllocating) {
    const std::string good = Stored([](int, int) { return RGB(1, 2, 3); }, 4, 4);
    // Each call patches a fresh copy of the valid file, so a case differs from it in one field
    // only.
    auto patch32 = [&](std::size_t offset, std::uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    auto patch16 = [&](std::size_t offset, std::uint16_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, 2);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Offsets count from the start of the file, with the info header at 14: width at 18, height at
    // 22, planes at 26, bit count at 28, compression at 30, image size at 34, colours used at 46.
    // The undamaged 4 x 4 file has 48 bytes of rows, so an image size of 8 is too small, and 200
    // colours would need 800 bytes where none are present.
    const Case cases[] = {
        {"short file header", good.substr(0, 10)},
        {"wrong magic", patch16(0, 0x4D43)},
        {"offset below the info header", patch32(10, 20)},
        {"offset beyond the file", patch32(10, 0x7FFFFFF0)},
        {"info cut short", good.substr(0, 40)},
        {"huge width", patch32(18, 0x40000000)},
        {"huge height", patch32(22, 0x40000000)},
        {"negative width", patch32(18, 0xFFFFFFFF)},
        {"zero height", patch32(22, 0)},
        {"two planes", patch16(26, 2)},
        {"odd bit count", patch16(28, 7)},
        {"compressed", patch32(30, 1)},
        {"image size beyond the data", patch32(34, 0x7FFFFFFF)},
        {"image size below the rows", patch32(34, 8)},
        {"colour table beyond the info", patch32(46, 200)},
        {"longer header", patch32(14, 108)},
        {"pixel rows cut short", good.substr(0, good.size() - 5)},
    };
    for (const Case& c : cases) {
        std::stringstream stream(c.bytes);
        CArchive archive(stream, CArchive::load);
        CDib dib;
        EXPECT_FALSE(dib.Serialize(archive)) << c.what;
        // A refused file must leave the object empty, not half filled.
        EXPECT_EQ(dib.Info(), nullptr) << c.what;
        EXPECT_EQ(dib.GetSize().cx, 0) << c.what;
    }
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Compares the three low bytes one by one and ignores the top byte. With tolerance 2, channel
    // values 10 and 12 match while 10 and 13 do not.
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > tolerance) return false;
    }
    return true;
}

TEST(DibTest, LoadsAndDrawsBmpFilesAsUsersBringThem) {
    testing_support::TempDir dir;
    for (const testing_support::BmpSample& sample : testing_support::BmpSamples(dir.Path())) {
        SCOPED_TRACE(sample.what);
        // Run as a lambda so that a failing ASSERT leaves only this sample and the loop goes on to
        // the next; the trace names the sample in the message.
        [&] {
            const testing_support::RgbPicture& expected = sample.expected;
            std::stringstream stream(sample.bytes);
            CArchive archive(stream, CArchive::load);
            CDib dib;
            ASSERT_TRUE(dib.Serialize(archive));
            EXPECT_EQ(dib.GetSize().cx, expected.width);
            EXPECT_EQ(dib.GetSize().cy, expected.height);
            // Kept in this class's own layout: a 40-byte header and rows without compression.
            EXPECT_EQ(dib.Info()->bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
            EXPECT_TRUE(dib.Info()->bmiHeader.biCompression == BI_RGB || dib.Info()->bmiHeader.biCompression == BI_BITFIELDS);

            // Drawn at twice its size onto a white target with a margin.
            const int width = 2 * expected.width + 2;
            // Twice the picture plus one pixel of margin on either side.
            const int height = 2 * expected.height + 2;
            BITMAPINFO info{};
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
            HDC dc = CreateCompatibleDC(nullptr);
            void* bits = nullptr;
            HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(dc, target);
            PatBlt(dc, 0, 0, width, height, WHITENESS);
            ASSERT_TRUE(dib.Draw(dc, 1, 1, 2 * expected.width, 2 * expected.height));
            for (int y = 0; y < expected.height; ++y) {
                for (int x = 0; x < expected.width; ++x) {
                    // Each source pixel covers a 2 x 2 block, and its top-left corner is read:
                    // source (3, 1) is found at (7, 3).
                    const COLORREF c = GetPixel(dc, 1 + 2 * x, 1 + 2 * y);
                    // A COLORREF keeps red in its lowest byte; the expected value has it in the
                    // highest of the three, so the channels are rearranged before comparing.
                    const std::uint32_t rgb = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
                    EXPECT_PRED3(Near, rgb, expected.At(x, y), sample.tolerance) << x << "," << y;
                }
            }
            // Two opposite corners of the margin must still be white, which shows that drawing
            // kept to its target rectangle there.
            EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
            EXPECT_EQ(GetPixel(dc, width - 1, height - 1), RGB(255, 255, 255));
            SelectObject(dc, old);
            DeleteObject(target);
            DeleteDC(dc);

            // The region of a picture without key colour covers all of it, whichever way its rows are stored.
            HRGN region = dib.CreateRegion(kKey, 0);
            HRGN full = CreateRectRgn(0, 0, expected.width, expected.height);
            EXPECT_TRUE(EqualRgn(region, full));
            DeleteObject(region);
            DeleteObject(full);
        }();
    }
}

TEST(DibTest, RefusesRunLengthFilesThatDoNotFit) {
    // A 4 x 2 RLE8 file of two colours.
    auto file = [](std::int32_t height, std::uint16_t bits, std::uint32_t compression, std::uint32_t sizeImage) {
        return testing_support::RunLengthBmp(4, height, bits, compression, sizeImage);
    };
    auto loads = [](const std::string& bytes) {
        std::stringstream stream(bytes);
        CArchive archive(stream, CArchive::load);
        CDib dib;
        return dib.Serialize(archive);
    };
    // The accepted file comes first; each refused one below differs from it in a single argument,
    // so the refusal can be traced to that value.
    EXPECT_TRUE(loads(file(2, 8, BI_RLE8, 8)));
    EXPECT_FALSE(loads(file(2, 8, BI_RLE8, 0)));    // compressed rows need their size
    EXPECT_FALSE(loads(file(2, 8, BI_RLE8, 9)));    // beyond the file
    EXPECT_FALSE(loads(file(-2, 8, BI_RLE8, 8)));   // compressed rows are bottom-up only
    EXPECT_FALSE(loads(file(2, 4, BI_RLE8, 8)));    // RLE8 needs 8 bits
    EXPECT_FALSE(loads(file(2, 8, BI_RLE4, 8)));    // RLE4 needs 4 bits
}

}  // namespace
