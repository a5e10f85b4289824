/*
 * Checks the drawn strip against packet bytes that the tests work out for themselves. The drawing
 * tests prepare a frame, call Encode and then either turn the strip back into bits and compare
 * them with the expected bytes, or compare frame bytes directly. The layout numbers are repeated
 * here and not taken from the geometry header, so a change there shows up as a failure. The last
 * test loads the built library at run time and calls the function through its exported name.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dezuzevov/Dezuzevov.h"

namespace {

// The frame layout written out by hand: 320 x 240 RGB24, 960-byte rows; the strip's
// first pixel is at byte 1932, 312 pixels per row, rows 2-4.
constexpr std::size_t kFrameBytes = 960 * 240;
// Two rows of 960 bytes and four pixels of 3 bytes: 1920 + 12 = 1932.
constexpr std::size_t kStripStart = 1932;

using Block = std::array<unsigned char, 109>;

// Neighbouring bytes differ and the values repeat only after 256 bytes, so stray writes are likely
// to show against this background.
std::vector<unsigned char> PatternFrame() {
    std::vector<unsigned char> frame(kFrameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 7 + 3);
    return frame;
}

// Columns are counted in bytes: pixels 4 to 315 cover bytes 12 to 947.
bool IsStripByte(std::size_t offset) {
    const std::size_t row = offset / 960, column = offset % 960;
    return row >= 2 && row <= 4 && column >= 12 && column < 948;
}

// The 936 strip bits as drawn; fails the test on a pixel that is neither black nor white.
std::vector<int> StripBits(const std::vector<unsigned char>& frame) {
    std::vector<int> bits;
    for (int row = 0; row < 3; ++row) {
        for (int pixel = 0; pixel < 312; ++pixel) {
            const unsigned char* p = frame.data() + kStripStart + row * 960 + pixel * 3;
            EXPECT_TRUE((p[0] == 0 || p[0] == 255) && p[1] == p[0] && p[2] == p[0]) << "row " << row << " pixel " << pixel;
            bits.push_back(p[0] == 255 ? 1 : 0);
        }
    }
    return bits;
}

// Highest bit first, the order in which Encode draws; 0x35 becomes 0 0 1 1 0 1 0 1.
std::vector<int> BitsOf(const std::vector<unsigned char>& bytes) {
    std::vector<int> bits;
    for (unsigned char b : bytes)
        for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
    return bits;
}

TEST(EncodeTest, ZeroBlockDrawsMarkerThenBlack) {
    Block block{};
    auto frame = PatternFrame();
    ASSERT_EQ(Encode(block.data(), frame.data()), 0);
    // 117 bytes are 4 of marker, 4 of check value and 109 of block. The XOR of zero words is zero,
    // so only the marker has white pixels.
    std::vector<unsigned char> expected(117, 0);
    expected[0] = 0x0F;
    expected[1] = 0x35;
    expected[2] = 0x47;
    expected[3] = 0x1D;
    EXPECT_EQ(StripBits(frame), BitsOf(expected));
}

TEST(EncodeTest, PacketTable) {
    // The fixed seed gives the same block on each run, so a failure can be repeated.
    std::mt19937 random(7);
    Block block;
    for (auto& b : block) b = static_cast<unsigned char>(random());
    // Hand-computed check: XOR of the 27 little-endian words of bytes 0-107.
    std::uint32_t check = 0;
    for (int i = 0; i < 108; i += 4)
        check ^= block[i] | block[i + 1] << 8 | block[i + 2] << 16 | static_cast<std::uint32_t>(block[i + 3]) << 24;
    // The check value is summed from little-endian words but stored with its highest byte first.
    std::vector<unsigned char> expected = {0x0F, 0x35, 0x47, 0x1D, static_cast<unsigned char>(check >> 24),
                                           static_cast<unsigned char>(check >> 16), static_cast<unsigned char>(check >> 8),
                                           static_cast<unsigned char>(check)};
    expected.insert(expected.end(), block.begin(), block.end());

    auto frame = PatternFrame();
    ASSERT_EQ(Encode(block.data(), frame.data()), 0);
    EXPECT_EQ(StripBits(frame), BitsOf(expected));
}

TEST(EncodeTest, FirstWordOneGivesCheckOne) {
    Block block{};
    // As the lowest byte of the first little-endian word this makes the check value 1, whose only
    // set bit is drawn last, at 32 + 31 = 63.
    block[0] = 0x01;
    auto frame = PatternFrame();
    ASSERT_EQ(Encode(block.data(), frame.data()), 0);
    const auto bits = StripBits(frame);
    // Packet bytes 4-7 are bits 32-63 of row 2: 00 00 00 01.
    for (int i = 32; i < 63; ++i) EXPECT_EQ(bits[i], 0) << i;
    EXPECT_EQ(bits[63], 1);
}

TEST(EncodeTest, LastBlockByteChangesOnlyTheLastEightPixels) {
    Block block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i ^ 0x55);
    auto first = PatternFrame();
    ASSERT_EQ(Encode(block.data(), first.data()), 0);
    // Byte 108 lies behind the 27 words of the check value, so the check stays the same. Flipping
    // all eight bits makes each of the last eight pixels change colour, which is why every byte
    // there must differ.
    block[108] ^= 0xFF;
    auto second = PatternFrame();
    ASSERT_EQ(Encode(block.data(), second.data()), 0);
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        // The last packet byte is the 39th of its row and starts at bit 38 * 8 = 304.
        const bool lastEight = i >= kStripStart + 2 * 960 + 304 * 3 && i < kStripStart + 2 * 960 + 312 * 3;
        if (lastEight) {
            EXPECT_NE(first[i], second[i]) << i;
        } else {
            ASSERT_EQ(first[i], second[i]) << i;
        }
    }
}

TEST(EncodeTest, NothingOutsideTheStripChanges) {
    Block block;
    block.fill(0xFF);
    auto frame = PatternFrame();
    const auto before = frame;
    ASSERT_EQ(Encode(block.data(), frame.data()), 0);
    for (std::size_t i = 0; i < kFrameBytes; ++i)
        if (!IsStripByte(i)) {
            ASSERT_EQ(frame[i], before[i]) << "byte " << i;
        }
}

TEST(EncodeTest, NullArgumentsDrawNothing) {
    Block block{};
    auto frame = PatternFrame();
    const auto before = frame;
    EXPECT_EQ(Encode(nullptr, frame.data()), -2);
    EXPECT_EQ(Encode(block.data(), nullptr), -2);
    EXPECT_EQ(Encode(nullptr, nullptr), -2);
    EXPECT_EQ(frame, before);
}

TEST(EncodeTest, FiveRowBufferIsEnough) {
    Block block;
    block.fill(0xA5);
    // The last strip byte is at 4 * 960 + 947 = 4787, inside these 4800 bytes.
    std::vector<unsigned char> frame(5 * 960, 0x11);
    EXPECT_EQ(Encode(block.data(), frame.data()), 0);
}

TEST(EncodeTest, ExportedUnderItsPlainName) {
    void* library = dlopen(DEZUZEVOV_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using EncodeFn = std::int32_t (*)(unsigned char*, unsigned char*);
    // The lookup finds the plain name only because the function is declared extern "C" and has
    // default visibility in the library.
    auto encode = reinterpret_cast<EncodeFn>(dlsym(library, "Encode"));
    ASSERT_NE(encode, nullptr);
    Block block{};
    auto frame = PatternFrame();
    EXPECT_EQ(encode(block.data(), frame.data()), 0);
    // The marker starts with 0x0F, so its pixels 0 to 3 are black and pixel 4 is white.
    EXPECT_EQ(frame[kStripStart + 4 * 3], 255);  // first white bit of the marker
    dlclose(library);
}

}  // namespace
