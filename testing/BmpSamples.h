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

// Made in `work` by running ImageMagick's convert; a missing convert fails the test.
std::vector<BmpSample> BmpSamples(const std::filesystem::path& work);

}  // namespace testing_support
