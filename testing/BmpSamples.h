// BMP files as users bring them, for every reader of BMP files: the forms ImageMagick
// writes (each info header size, bit depth and compression it uses) and the forms it does
// not write, made by hand (rows stored top-down, RLE4, RLE8 with jumps).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, rows from the top

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct BmpSample {
    std::string what;
    std::string bytes;     // the whole file
    RgbPicture expected;   // the picture a reader must see
    int tolerance = 0;     // per channel, for forms that lose precision (16-bit)
};

// A small RLE-style file for the readers' limits: one run of four pixels per row (two rows of
// data, two colours), with the header fields as given so that a test can make them not fit.
std::string RunLengthBmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                         std::uint32_t sizeImage);

// Made in `work` by running ImageMagick's convert; a missing convert fails the test.
std::vector<BmpSample> BmpSamples(const std::filesystem::path& work);

}  // namespace testing_support
