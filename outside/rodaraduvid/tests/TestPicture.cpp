/*
 * Holds a picture as tightly packed rows of 3 or 4 bytes per pixel, and fills, flips, pastes,
 * converts and resizes it for the tests. Resizing takes one of two routes: nearest and bilinear
 * compute each output pixel straight from the source, while the wider kernels go through weight
 * tables built by MakeTaps, first across and then down. Operations that change a picture work in
 * place; resizing and conversion leave it alone and return a new one. RandomBlock and EncodedFrame
 * at the end supply blocks and frames with a block already encoded.
 */
#include "outside/rodaraduvid/tests/TestPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dezuzevov/Dezuzevov.h"

namespace testing_support {

// The buffer size uses m_bpp, and members are initialised in the order they are declared, so m_bpp
// has to be declared before m_pixels. The cast makes the whole product a size_t.
TestPicture::TestPicture(int width, int height, StripPixelFormat format)
    : m_width(width), m_height(height), m_bpp(format == StripPixelFormat::Bgra32 ? 4 : 3),
      m_pixels(static_cast<std::size_t>(width) * height * m_bpp) {}

// The view points into this picture's own buffer and copies nothing, so it must not outlive the
// picture. The stride is positive even for a bottom-up frame; nothing in the view tells which way
// up the rows are.
StripPicture TestPicture::View() const {
    StripPicture view;
    view.pixels = m_pixels.data();
    view.width = m_width;
    view.height = m_height;
    view.stride = static_cast<std::ptrdiff_t>(m_width) * m_bpp;
    view.format = m_bpp == 4 ? StripPixelFormat::Bgra32 : StripPixelFormat::Rgb24;
    return view;
}

// Takes one draw per byte, the fourth byte of a pixel included, so the picture's size decides how
// far the generator moves on.
void TestPicture::FillRandom(std::mt19937& random) {
    for (auto& byte : m_pixels) byte = static_cast<std::uint8_t>(random());
}

void TestPicture::FillGradient() {
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            std::uint8_t* p = Pixel(x, y);
            // Multiplying before dividing keeps the integer steps fine: in a window 700 wide, x =
            // 350 gives 40 + 75 = 115.
            p[0] = static_cast<std::uint8_t>(40 + 150 * x / m_width);
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / m_height);
            p[2] = 170;
            if (m_bpp == 4) p[3] = 255;
        }
}

// Swaps row y with row height - 1 - y up to the middle; with an odd height the middle row stays. A
// second call restores the picture.
void TestPicture::FlipRows() {
    const std::size_t row = static_cast<std::size_t>(m_width) * m_bpp;
    for (int y = 0; y < m_height / 2; ++y)
        std::swap_ranges(m_pixels.begin() + y * row, m_pixels.begin() + (y + 1) * row,
                         m_pixels.begin() + (m_height - 1 - y) * row);
}

// Values stop at 0 and 255 instead of wrapping, so 250 + 10 becomes 255. The amplitude must not be
// negative, as the distribution needs its lower bound no higher than its upper one.
void TestPicture::AddNoise(int amplitude, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-amplitude, amplitude);
    for (auto& byte : m_pixels) byte = static_cast<std::uint8_t>(std::clamp(byte + noise(random), 0, 255));
}

// Unlike Fill, this does not clip: a source that is not wholly inside, or has another pixel size,
// throws before a byte is written.
void TestPicture::Paste(const TestPicture& source, int x, int y) {
    if (source.m_bpp != m_bpp || x < 0 || y < 0 || x + source.m_width > m_width || y + source.m_height > m_height)
        throw std::invalid_argument("picture does not fit");
    for (int row = 0; row < source.m_height; ++row)
        std::memcpy(Pixel(x, y + row), source.Pixel(0, row), static_cast<std::size_t>(source.m_width) * m_bpp);
}

namespace {

double Sinc(double x) {
    // The limit at zero is 1; the formula itself would divide zero by zero.
    if (std::abs(x) < 1e-9) return 1;
    const double pi = 3.14159265358979323846;
    return std::sin(pi * x) / (pi * x);
}

// The filter's kernel and how far it reaches, in source pixels.
double Kernel(ScaleFilter filter, double t) {
    t = std::abs(t);
    switch (filter) {
    case ScaleFilter::Bicubic:  // Catmull-Rom
        // Halfway between two pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625. The
        // negative ones sharpen edges and can push a result outside 0 to 255.
        if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
        if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
        return 0;
    case ScaleFilter::Mitchell: {  // B = C = 1/3
        // At a pixel centre the weights are 1/18, 8/9 and 1/18, so this filter softens a little
        // even when the size does not change.
        constexpr double b = 1.0 / 3, c = 1.0 / 3;
        if (t < 1) return ((12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + (6 - 2 * b)) / 6;
        if (t < 2)
            return ((-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t + (8 * b + 24 * c)) / 6;
        return 0;
    }
    case ScaleFilter::Lanczos:
        return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
    default:
        return t < 1 ? 1 - t : 0;
    }
}

// Must agree with the distance at which Kernel drops to zero: a smaller value would cut off part
// of the kernel.
double Support(ScaleFilter filter) { return filter == ScaleFilter::Lanczos ? 3 : filter == ScaleFilter::Bilinear ? 1 : 2; }

// One direction of a separable resize: for each output index, the source indices and weights.
struct Taps {
    // Can be negative near the left or top edge, and a run of weights can pass the far edge; the
    // reader clamps the indices.
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

Taps MakeTaps(int from, int to, ScaleFilter filter) {
    Taps taps;
    const double scale = static_cast<double>(to) / from;
    const double stretch = scale < 1 ? 1 / scale : 1;  // a shrink widens the kernel
    const double reach = Support(filter) * stretch;
    for (int i = 0; i < to; ++i) {
        // Pixel centres lie at half positions. Doubling the size puts output 0 at (0 + 0.5) / 2 -
        // 0.5 = -0.25 in source coordinates.
        const double centre = (i + 0.5) / scale - 0.5;
        // Takes the indices strictly inside the reach, since the kernel is zero at its ends. For
        // centre -0.25 and reach 2 they run from -2 to 1, four taps.
        const int first = static_cast<int>(std::floor(centre - reach)) + 1;
        const int last = static_cast<int>(std::ceil(centre + reach)) - 1;
        std::vector<double> w;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            w.push_back(Kernel(filter, (j - centre) / stretch));
            sum += w.back();
        }
        // Scaling the weights to a sum of 1 keeps a flat colour unchanged; sampled kernels need
        // not add up to 1, and a widened one adds up to more.
        for (double& v : w) v /= sum;
        taps.first.push_back(first);
        taps.weights.push_back(std::move(w));
    }
    return taps;
}

}  // namespace

// Rounds each side and keeps at least one pixel: 320 x 240 at 1.3 becomes 416 x 312.
TestPicture TestPicture::Scaled(double factor, ScaleFilter filter) const {
    const int width = std::max(1, static_cast<int>(std::lround(m_width * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(m_height * factor)));
    return Resized(width, height, filter);
}

// Clips to the picture, so x = -20 with width 50 paints columns 0 to 29, and a box wholly outside
// paints nothing. The colour must have as many bytes as a pixel: four for a BGRA picture.
void TestPicture::Fill(int x, int y, int width, int height, const std::uint8_t* colour) {
    for (int row = std::max(0, y); row < std::min(m_height, y + height); ++row)
        for (int column = std::max(0, x); column < std::min(m_width, x + width); ++column)
            std::memcpy(Pixel(column, row), colour, m_bpp);
}

TestPicture TestPicture::Resized(int width, int height, ScaleFilter filter) const {
    if (filter != ScaleFilter::Nearest && filter != ScaleFilter::Bilinear) {
        // Separable: rows first, then columns; edge pixels repeat beyond the picture.
        const Taps across = MakeTaps(m_width, width, filter), down = MakeTaps(m_height, height, filter);
        // The middle stage has the new width and the old height, and stays in doubles so that
        // rounding happens only once, at the end.
        std::vector<double> rows(static_cast<std::size_t>(width) * m_height * m_bpp);
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < m_bpp; ++ch) {
                    double v = 0;
                    for (std::size_t k = 0; k < across.weights[x].size(); ++k)
                        v += across.weights[x][k] * Pixel(std::clamp(across.first[x] + static_cast<int>(k), 0, m_width - 1), y)[ch];
                    rows[(static_cast<std::size_t>(y) * width + x) * m_bpp + ch] = v;
                }
        TestPicture result(width, height, m_bpp == 4 ? StripPixelFormat::Bgra32 : StripPixelFormat::Rgb24);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < m_bpp; ++ch) {
                    double v = 0;
                    for (std::size_t k = 0; k < down.weights[y].size(); ++k) {
                        const int sy = std::clamp(down.first[y] + static_cast<int>(k), 0, m_height - 1);
                        v += down.weights[y][k] * rows[(static_cast<std::size_t>(sy) * width + x) * m_bpp + ch];
                    }
                    // The clamp is needed for kernels with negative weights: bicubic halfway into
                    // a step from 0 to 255 gives about 271, which would wrap to a dark value.
                    result.Pixel(x, y)[ch] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
                }
        return result;
    }
    // The width alone decides whether bilinear averages or blends, for both directions.
    const double factor = static_cast<double>(width) / m_width;
    TestPicture result(width, height, m_bpp == 4 ? StripPixelFormat::Bgra32 : StripPixelFormat::Rgb24);
    const double sx = static_cast<double>(m_width) / width, sy = static_cast<double>(m_height) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = result.Pixel(x, y);
            const double u = (x + 0.5) * sx, v = (y + 0.5) * sy;
            if (filter == ScaleFilter::Nearest) {
                // Truncating picks the source pixel that holds the point: at double size, outputs
                // 0 and 1 both take source 0. The min guards the last index against rounding.
                std::memcpy(out, Pixel(std::min(static_cast<int>(u), m_width - 1), std::min(static_cast<int>(v), m_height - 1)),
                            m_bpp);
                continue;
            }
            // Bilinear between the four nearest pixel centres; a shrink averages the
            // pixels it covers first (area sampling), as display scalers do.
            const double cu = std::clamp(u - 0.5, 0.0, m_width - 1.0), cv = std::clamp(v - 0.5, 0.0, m_height - 1.0);
            const int x0 = static_cast<int>(cu), y0 = static_cast<int>(cv);
            // On the last column or row both neighbours are the same pixel, which keeps the read
            // inside the picture.
            const int x1 = std::min(x0 + 1, m_width - 1), y1 = std::min(y0 + 1, m_height - 1);
            const double fx = cu - x0, fy = cv - y0;
            for (int ch = 0; ch < m_bpp; ++ch) {
                double value;
                if (factor < 1) {
                    // Cells are cut at whole source pixels. From 320 to 200 wide (sx = 1.6),
                    // output 0 covers pixel 0, output 1 pixels 1 and 2, output 2 pixel 3. The max
                    // keeps a cell from being empty when the height grows while the width shrinks.
                    const int left = static_cast<int>(x * sx), right = std::max(left + 1, static_cast<int>((x + 1) * sx));
                    const int top = static_cast<int>(y * sy), bottom = std::max(top + 1, static_cast<int>((y + 1) * sy));
                    double sum = 0;
                    for (int j = top; j < std::min(bottom, m_height); ++j)
                        for (int i = left; i < std::min(right, m_width); ++i) sum += Pixel(i, j)[ch];
                    value = sum / ((std::min(bottom, m_height) - top) * (std::min(right, m_width) - left));
                } else {
                    value = (1 - fy) * ((1 - fx) * Pixel(x0, y0)[ch] + fx * Pixel(x1, y0)[ch]) +
                            fy * ((1 - fx) * Pixel(x0, y1)[ch] + fx * Pixel(x1, y1)[ch]);
                }
                // No clamp is needed, as both values are averages of bytes.
                out[ch] = static_cast<std::uint8_t>(std::lround(value));
            }
        }
    }
    return result;
}

// Copies the three colour bytes in the order they stand, without swapping, and makes the pixel
// opaque.
TestPicture TestPicture::ToBgra() const {
    TestPicture result(m_width, m_height, StripPixelFormat::Bgra32);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            std::memcpy(result.Pixel(x, y), Pixel(x, y), 3);
            result.Pixel(x, y)[3] = 0xFF;
        }
    return result;
}

LinkBlockBytes RandomBlock(std::mt19937& random) {
    LinkBlockBytes block;
    for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
    return block;
}

// The frame comes back as Encode left it; a caller that wants it upright flips the rows. A result
// other than zero throws, so a test cannot go on with a frame that carries no block.
TestPicture EncodedFrame(const LinkBlockBytes& block, std::mt19937& random) {
    TestPicture frame(320, 240);
    frame.FillRandom(random);
    LinkBlockBytes copy = block;
    if (Encode(copy.data(), frame.Data()) != 0) throw std::runtime_error("Encode failed");
    return frame;
}

}  // namespace testing_support
