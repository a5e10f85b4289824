/*
 * Produces BMP files in memory, paired with the pixels a reader should get from them. BmpSamples
 * draws small pictures by formula, writes each as a PPM file, has the convert tool turn it into
 * one BMP form and checks the header before keeping the bytes. Forms that need exact control, such
 * as top-down rows and run-length data with jumps and cut runs, are assembled byte by byte
 * instead. RunLengthBmp separately builds a tiny file whose header fields the caller chooses.
 * Expected pixels come from the formulas or index tables, not from reading the BMP back.
 */
#include "testing/BmpSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/gdi/GdiTypes.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"

namespace testing_support {
namespace {

// Pixels are stored row by row from the top, left to right, whatever the row order of the BMP made
// from them.
RgbPicture Picture(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
    RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.pixels.push_back(colour(x, y));
    return picture;
}

// Packs a colour as 0xRRGGBB. The masks let the formulas run out of range: with i at 36, Many asks
// for green 250 - 252 = -2, which becomes 254.
std::uint32_t Rgb(unsigned r, unsigned g, unsigned b) { return ((r & 255) << 16) | ((g & 255) << 8) | (b & 255); }

// 24 colours in runs and single pixels, so that RLE8 uses both runs and absolute mode.
std::uint32_t Many(int x, int y) {
    // In each row the first five pixels share a colour, the next four all differ, and the last
    // four share one again.
    const int i = x < 5 ? y : (x < 9 ? 10 + x + y : 30 + y);
    return Rgb(i * 7, 250 - i * 7, (i * 37) % 256);
}
std::uint32_t Sixteen(int x, int y) {
    // On the 11 by 5 picture i runs from 0 to 7. Eight colours are too many for a 1-bit palette
    // and fit a 4-bit one.
    const int i = (x / 3 + y) % 12;
    return Rgb(i * 20, 255 - i * 20, i * 9);
}
std::uint32_t Two(int x, int y) { return (x + y / 2) % 2 ? Rgb(255, 255, 255) : Rgb(0, 0, 0); }

// Binary PPM: a text header, then red, green and blue as one byte each. The casts keep the low
// byte.
std::string Ppm(const RgbPicture& picture) {
    std::string out = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    for (const std::uint32_t p : picture.pixels) {
        out += static_cast<char>(p >> 16);
        out += static_cast<char>(p >> 8);
        out += static_cast<char>(p);
    }
    return out;
}

void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
}
// BMP numbers are little-endian, so the low half goes first: 40 is written as 28 00 00 00.
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
std::uint32_t Get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Reads from the highest byte down. The cast to unsigned char keeps bytes above 127 from being
    // sign-extended into the result. There is no bounds check, so the caller must make sure four
    // bytes are there.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// A BMP file with a 40-byte info header.
std::string HandBmp(int width, int height, int bits, std::uint32_t compression, const std::vector<std::uint32_t>& palette,
                    const std::string& data) {
    std::string out = "BM";
    // Pixel data starts after both headers and four bytes per palette entry: 54 without a palette,
    // 118 with 16 colours.
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(palette.size());
    Put32(out, offset + static_cast<std::uint32_t>(data.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    // A negative height passes through as its two's complement bits, which marks the rows as
    // stored from the top.
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(bits));
    Put32(out, compression);
    Put32(out, static_cast<std::uint32_t>(data.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, static_cast<std::uint32_t>(palette.size()));
    Put32(out, 0);
    for (const std::uint32_t c : palette) Put32(out, c);  // blue, green, red, 0
    // The data is appended as it is, so the caller has to encode it and pad the rows.
    return out + data;
}

// Taking int values lets callers write bytes above 127, such as 0x9A, in braces without a
// narrowing error.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

// The options and output are passed to convert. The header size, bits and compression are what the
// written file must then show, and the tolerance travels on with the sample.
struct Form {
    const char* what;
    RgbPicture picture;
    std::vector<std::string> options;
    std::string output;
    std::uint32_t headerSize, bits, compression;
    int tolerance;
};

}  // namespace

std::vector<BmpSample> BmpSamples(const std::filesystem::path& work) {
    const RgbPicture many = Picture(13, 7, Many);
    const RgbPicture sixteen = Picture(11, 5, Sixteen);
    const RgbPicture two = Picture(9, 4, Two);
    const RgbPicture smooth = Picture(9, 6, [](int x, int y) { return Rgb(x * 28, y * 40, 255 - x * 20); });
    const RgbPicture greys = Picture(9, 6, [](int x, int y) { return Rgb(x * 28 + y * 3, x * 28 + y * 3, x * 28 + y * 3); });
    // The 16-bit form is the one with a tolerance, because five or six bits per channel cannot
    // hold these colours exactly.
    const Form forms[] = {
        {"24-bit, 124-byte header", smooth, {}, "BMP:out.bmp", 124, 24, 0, 0},
        {"24-bit grey, 108-byte header", greys, {"-type", "Grayscale"}, "BMP:out.bmp", 108, 24, 0, 0},
        {"24-bit, 40-byte header", smooth, {}, "BMP3:out.bmp", 40, 24, 0, 0},
        {"32-bit with alpha, bit fields", smooth, {"-alpha", "set"}, "BMP:out.bmp", 124, 32, 3, 0},
        {"16-bit RGB565, bit fields", smooth, {"-define", "bmp:subtype=RGB565"}, "BMP:out.bmp", 124, 16, 3, 10},
        {"8-bit palette, RLE8", many, {"-type", "Palette"}, "BMP:out.bmp", 124, 8, 1, 0},
        {"8-bit palette, RLE8, 40-byte header", many, {"-type", "Palette"}, "BMP3:out.bmp", 40, 8, 1, 0},
        {"8-bit palette, uncompressed", many, {"-type", "Palette", "-compress", "None"}, "BMP:out.bmp", 124, 8, 0, 0},
        {"4-bit palette", sixteen, {"-type", "Palette"}, "BMP:out.bmp", 124, 4, 0, 0},
        {"1-bit palette", two, {"-type", "Palette"}, "BMP:out.bmp", 124, 1, 0, 0},
    };
    std::vector<BmpSample> samples;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        WriteFile(work / "in.ppm", Ppm(form.picture));
        std::vector<std::string> argv = {"convert", "in.ppm"};
        argv.insert(argv.end(), form.options.begin(), form.options.end());
        argv.push_back(form.output);
        const ToolRun run = RunTool(argv, work);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(work / "out.bmp");
        // Removing the file keeps a later failed run from being judged by the previous form's
        // output.
        std::filesystem::remove(work / "out.bmp");
        // 54 bytes are the file header and the smallest info header used here. The reads below
        // reach byte 33, so a shorter file is reported and skipped.
        if (bytes.size() < 54) {
            ADD_FAILURE() << "convert wrote no BMP file";
            continue;
        }
        // The file is the form the case is about.
        EXPECT_EQ(Get32(bytes, 14), form.headerSize);
        EXPECT_EQ(static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8), form.bits);
        EXPECT_EQ(Get32(bytes, 30), form.compression);
        samples.push_back({form.what, bytes, form.picture, form.tolerance});
    }

    // Rows stored top row first (a negative height).
    {
        const RgbPicture picture = Picture(3, 2, [](int x, int y) {
            static const std::uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
            return colours[y][x];
        });
        std::string rows;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const std::uint32_t c = picture.At(x, y);
                rows += Bytes({static_cast<int>(c & 255), static_cast<int>((c >> 8) & 255), static_cast<int>(c >> 16)});
            }
            // Three pixels take 9 bytes, and the three zeros fill the row up to 12.
            rows += Bytes({0, 0, 0});  // rows are whole 32-bit words
        }
        samples.push_back({"24-bit, top-down", HandBmp(3, -2, 24, 0, {}, rows), picture, 0});
    }
    // RLE4: runs of two alternating colours, absolute mode with an odd count, a jump,
    // a run beyond the right edge, end of line and end of bitmap.
    {
        std::vector<std::uint32_t> palette;
        for (std::uint32_t i = 0; i < 16; ++i) palette.push_back(Rgb(i * 16, 255 - i * 16, i * 8));
        const std::string data = Bytes({
            0x04, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00,  // bottom row: 1 2 1 2, then 3 4 5
            0x00, 0x02, 0x03, 0x00, 0x04, 0x77, 0x00, 0x00,  // jump 3 right, then 7 7 7 7
            0x00, 0x05, 0x9A, 0xBC, 0xD0, 0x00,              // top row: 9 A B C D (padded to a word)
            0x04, 0xEE, 0x00, 0x01,                          // E E and two cut at the edge; end
        });
        // The table lists the top row first, while the data above starts with the bottom row. The
        // three pixels jumped over in the middle row are expected as colour 0.
        const int indexes[3][7] = {{9, 10, 11, 12, 13, 14, 14}, {0, 0, 0, 7, 7, 7, 7}, {1, 2, 1, 2, 3, 4, 5}};
        const RgbPicture picture = Picture(7, 3, [&](int x, int y) { return palette[indexes[y][x]]; });
        samples.push_back({"4-bit, RLE4 by hand", HandBmp(7, 3, 4, 2, palette, data), picture, 0});
    }
    // RLE8: absolute mode cut at the right edge, a jump over a whole row, and an end of
    // bitmap before the top row (what is skipped is colour 0).
    {
        std::vector<std::uint32_t> palette;
        for (std::uint32_t i = 0; i < 6; ++i) palette.push_back(Rgb(40 * i, 200 - 30 * i, 15 * i));
        const std::string data = Bytes({
            0x03, 0x01, 0x00, 0x03, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00,  // 1 1 1 2 3 (4 cut); end of line
            0x00, 0x02, 0x01, 0x01, 0x02, 0x05, 0x00, 0x01,              // jump to (1, 2); 5 5; end
        });
        // The jump moves one column right and two rows up from the bottom, so its pixels land in
        // the second line of this table.
        const int indexes[4][5] = {{0, 0, 0, 0, 0}, {0, 5, 5, 0, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 2, 3}};
        const RgbPicture picture = Picture(5, 4, [&](int x, int y) { return palette[indexes[y][x]]; });
        samples.push_back({"8-bit, RLE8 by hand", HandBmp(5, 4, 8, 1, palette, data), picture, 0});
    }
    return samples;
}

std::string RunLengthBmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                         std::uint32_t sizeImage) {
    // The encoded data is the same whatever the arguments, which go into the header unchecked;
    // callers can thus make the header disagree with the data.
    const unsigned char data[] = {4, 1, 0, 0, 4, 2, 0, 1};
    std::string bytes(14 + 40 + 8 + sizeof(data), '\0');
    BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(bytes.size()), 0, 0, 14 + 40 + 8};
    BITMAPINFOHEADER ih{40, width, height, 1, bits, compression, sizeImage, 0, 0, 2, 0};
    // The structures are copied as they lie in memory, which relies on their having the file's
    // layout of 14 and 40 bytes and on a little-endian machine.
    std::memcpy(bytes.data(), &fh, 14);
    std::memcpy(bytes.data() + 14, &ih, 40);
    // Entries are blue, green, red and a zero, so colour 0 is red and colour 1 is green.
    const unsigned char colours[] = {0, 0, 255, 0, 0, 255, 0, 0};
    std::memcpy(bytes.data() + 54, colours, 8);
    std::memcpy(bytes.data() + 62, data, sizeof(data));
    return bytes;
}

}  // namespace testing_support
