// Pictures for testing and measuring the strip decoder.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "outside/rodaraduvid/StripPicture.h"

namespace testing_support {

using LinkBlockBytes = std::array<std::uint8_t, 109>;

// How a picture is resized. Nearest repeats pixels; the others are the usual smoothing
// scalers: bilinear (triangle), bicubic (Catmull-Rom), Lanczos (3 lobes) and Mitchell-Netravali.
enum class ScaleFilter { Nearest, Bilinear, Bicubic, Lanczos, Mitchell };

class TestPicture {
public:
    TestPicture(int width, int height, StripPixelFormat format = StripPixelFormat::Rgb24);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BytesPerPixel() const { return m_bpp; }
    std::uint8_t* Pixel(int x, int y) { return m_pixels.data() + (static_cast<std::size_t>(y) * m_width + x) * m_bpp; }
    const std::uint8_t* Pixel(int x, int y) const {
        return m_pixels.data() + (static_cast<std::size_t>(y) * m_width + x) * m_bpp;
    }
    std::uint8_t* Data() { return m_pixels.data(); }
    StripPicture View() const;

    void FillRandom(std::mt19937& random);
    // A smooth colour gradient, like a plain window background.
    void FillGradient();
    // Mirrors the rows: a bottom-up frame becomes the same picture top-down.
    void FlipRows();
    // Adds uniform noise of +-amplitude to every byte.
    void AddNoise(int amplitude, std::mt19937& random);
    // Copies `source` (same format) with its first row at row y, first pixel at column x.
    void Paste(const TestPicture& source, int x, int y);

    // The picture resized by `factor` in both directions (each size rounded).
    TestPicture Scaled(double factor, ScaleFilter filter) const;
    // The picture resized to exactly `width` x `height`, pixel centres aligned as display
    // scalers align them.
    TestPicture Resized(int width, int height, ScaleFilter filter) const;
    // Fills the rectangle with one colour.
    void Fill(int x, int y, int width, int height, const std::uint8_t* colour);
    // The same picture with 4 bytes per pixel.
    TestPicture ToBgra() const;

private:
    int m_width, m_height, m_bpp;
    std::vector<std::uint8_t> m_pixels;
};

LinkBlockBytes RandomBlock(std::mt19937& random);

// A 320 x 240 RGB24 frame of random content with `block` stamped by Encode.
TestPicture EncodedFrame(const LinkBlockBytes& block, std::mt19937& random);

}  // namespace testing_support
