#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "outside/rodaraduvid/StripDecoder.h"
#include "outside/rodaraduvid/tests/MagickBatch.h"
#include "outside/rodaraduvid/tests/StripSweep.h"
#include "outside/rodaraduvid/tests/TestPicture.h"

namespace {

using testing_support::EncodedFrame;
using testing_support::LinkBlockBytes;
using testing_support::RandomBlock;
using testing_support::ScaleFilter;
using testing_support::TestPicture;

// Decodes with a fresh decoder, so nothing is remembered from an earlier picture.
bool DecodeFresh(const TestPicture& picture, LinkBlockBytes& out) {
    CStripDecoder decoder;
    return decoder.Decode(picture.View(), out.data());
}

// The frame scaled and put into a bigger window picture at a random place.
TestPicture InWindow(const TestPicture& frame, double factor, ScaleFilter filter, std::mt19937& random) {
    const TestPicture scaled = frame.Scaled(factor, filter);
    TestPicture window(scaled.Width() + 57, scaled.Height() + 41, frame.View().format);
    window.FillGradient();
    window.Paste(scaled, static_cast<int>(random() % 50), static_cast<int>(random() % 35));
    return window;
}

TEST(StripDecoderTest, ReadsUnscaledFramesBothWaysUp) {
    std::mt19937 random(1);
    for (int i = 0; i < 20; ++i) {
        const LinkBlockBytes block = RandomBlock(random);
        TestPicture frame = EncodedFrame(block, random);
        LinkBlockBytes out{};
        ASSERT_TRUE(DecodeFresh(frame, out)) << "frame " << i;
        EXPECT_EQ(out, block);
        frame.FlipRows();
        out = {};
        ASSERT_TRUE(DecodeFresh(frame, out)) << "flipped frame " << i;
        EXPECT_EQ(out, block);
    }
}

TEST(StripDecoderTest, ReadsFourBytePixels) {
    std::mt19937 random(2);
    const LinkBlockBytes block = RandomBlock(random);
    TestPicture frame = EncodedFrame(block, random).ToBgra();
    frame.FlipRows();
    LinkBlockBytes out{};
    ASSERT_TRUE(DecodeFresh(InWindow(frame, 1.5, ScaleFilter::Nearest, random), out));
    EXPECT_EQ(out, block);
}

TEST(StripDecoderTest, FindsScaledStripsInWindowPictures) {
    std::mt19937 random(3);
    for (double factor : {1.0, 1.02, 1.07, 1.13, 1.25, 1.5, 1.77, 2.0, 2.3, 2.5, 3.0}) {
        for (bool flipped : {false, true}) {
            for (int i = 0; i < 3; ++i) {
                const LinkBlockBytes block = RandomBlock(random);
                TestPicture frame = EncodedFrame(block, random);
                if (flipped) frame.FlipRows();
                LinkBlockBytes out{};
                EXPECT_TRUE(DecodeFresh(InWindow(frame, factor, ScaleFilter::Nearest, random), out))
                    << "factor " << factor << (flipped ? " flipped" : "") << " block " << i;
                EXPECT_EQ(out, block);
            }
        }
    }
}

TEST(StripDecoderTest, FindsSmoothlyScaledStrips) {
    std::mt19937 random(4);
    for (double factor : {1.0, 1.05, 1.4, 1.5, 1.6, 1.7, 2.0, 2.25, 2.5, 3.0}) {
        for (bool flipped : {false, true}) {
            const LinkBlockBytes block = RandomBlock(random);
            TestPicture frame = EncodedFrame(block, random);
            if (flipped) frame.FlipRows();
            LinkBlockBytes out{};
            EXPECT_TRUE(DecodeFresh(InWindow(frame, factor, ScaleFilter::Bilinear, random), out))
                << "factor " << factor << (flipped ? " flipped" : "");
            EXPECT_EQ(out, block);
        }
    }
}

TEST(StripDecoderTest, ReadsSmoothlyScaledWholeFrames) {
    // A chat window that shows only the picture: the strip's place follows from the size.
    std::mt19937 random(10);
    for (double factor : {1.1, 1.2, 1.25, 1.33, 1.6}) {
        const LinkBlockBytes block = RandomBlock(random);
        TestPicture picture = EncodedFrame(block, random).Scaled(factor, ScaleFilter::Bilinear);
        picture.FlipRows();
        LinkBlockBytes out{};
        EXPECT_TRUE(DecodeFresh(picture, out)) << "factor " << factor;
        EXPECT_EQ(out, block);
    }
}

TEST(StripDecoderTest, ReadsNoisyPictures) {
    std::mt19937 random(5);
    for (double factor : {1.0, 1.5, 2.0}) {
        const LinkBlockBytes block = RandomBlock(random);
        for (ScaleFilter filter : {ScaleFilter::Nearest, ScaleFilter::Bilinear}) {
            TestPicture window = InWindow(EncodedFrame(block, random), factor, filter, random);
            window.AddNoise(50, random);
            LinkBlockBytes out{};
            EXPECT_TRUE(DecodeFresh(window, out)) << "factor " << factor;
            EXPECT_EQ(out, block);
        }
    }
}

TEST(StripDecoderTest, ReadsBlocksWithLongEqualRuns) {
    std::mt19937 random(6);
    LinkBlockBytes zero{};
    LinkBlockBytes text{};
    std::memcpy(text.data(), "SELT Nabc_def_1", 15);
    LinkBlockBytes ones;
    ones.fill(0xFF);
    for (const LinkBlockBytes& block : {zero, text, ones}) {
        for (double factor : {1.0, 1.37, 2.0}) {
            LinkBlockBytes out{};
            EXPECT_TRUE(DecodeFresh(InWindow(EncodedFrame(block, random), factor, ScaleFilter::Nearest, random), out))
                << "factor " << factor;
            EXPECT_EQ(out, block);
        }
    }
}

TEST(StripDecoderTest, RejectsPicturesWithoutAGoodStrip) {
    std::mt19937 random(7);
    TestPicture noise(640, 480);
    noise.FillRandom(random);
    TestPicture plain(320, 240);
    plain.FillGradient();

    const LinkBlockBytes block = RandomBlock(random);
    TestPicture damaged = EncodedFrame(block, random);
    // One strip pixel inside the checked bytes turned: block byte 50 lies in row 3.
    std::uint8_t* pixel = damaged.Pixel(4 + (58 - 39) * 8 + 3, 3);
    for (int ch = 0; ch < 3; ++ch) pixel[ch] ^= 0xFF;
    TestPicture badMarker = EncodedFrame(block, random);
    for (int ch = 0; ch < 3; ++ch) badMarker.Pixel(4 + 30, 2)[ch] ^= 0xFF;
    TestPicture damagedInWindow = InWindow(damaged, 1.5, ScaleFilter::Nearest, random);

    for (const TestPicture* picture : {&noise, &plain, &damaged, &badMarker, &damagedInWindow}) {
        LinkBlockBytes out;
        out.fill(0xAB);
        EXPECT_FALSE(DecodeFresh(*picture, out));
        for (std::uint8_t byte : out) ASSERT_EQ(byte, 0xAB);
    }
}

TEST(StripDecoderTest, ShrunkenStripsAreRejected) {
    // Below scale 1 bits merge into shared pixels: no decoder can read them, and this one
    // must not report a wrong block.
    std::mt19937 random(8);
    for (double factor : {0.5, 0.75, 0.9}) {
        for (ScaleFilter filter : {ScaleFilter::Nearest, ScaleFilter::Bilinear}) {
            LinkBlockBytes out{};
            EXPECT_FALSE(DecodeFresh(InWindow(EncodedFrame(RandomBlock(random), random), factor, filter, random), out))
                << "factor " << factor;
        }
    }
}

TEST(StripDecoderTest, RemembersWhereTheStripWas) {
    std::mt19937 random(9);
    TestPicture window(700, 500);
    window.FillGradient();
    window.Paste(EncodedFrame(RandomBlock(random), random).Scaled(1.6, ScaleFilter::Nearest), 37, 29);
    CStripDecoder decoder;
    LinkBlockBytes out{};
    ASSERT_TRUE(decoder.Decode(window.View(), out.data()));
    ASSERT_TRUE(decoder.LastLocation().has_value());
    const StripLocation first = *decoder.LastLocation();
    EXPECT_NEAR(first.pitch, 1.6, 0.01);
    EXPECT_NEAR(first.left, 37 + 4 * 1.6, 0.5);
    EXPECT_NEAR(first.rows[0], 29 + 2.5 * 1.6, 1.0);

    // The next frame at the same place is read at the remembered location.
    const LinkBlockBytes next = RandomBlock(random);
    window.Paste(EncodedFrame(next, random).Scaled(1.6, ScaleFilter::Nearest), 37, 29);
    ASSERT_TRUE(decoder.Decode(window.View(), out.data()));
    EXPECT_EQ(out, next);
    EXPECT_EQ(decoder.LastLocation()->left, first.left);
    EXPECT_EQ(decoder.LastLocation()->rows[2], first.rows[2]);

    // When the picture moves, the decoder searches again.
    TestPicture moved(700, 500);
    moved.FillGradient();
    moved.Paste(EncodedFrame(next, random).Scaled(1.6, ScaleFilter::Nearest), 80, 61);
    ASSERT_TRUE(decoder.Decode(moved.View(), out.data()));
    EXPECT_EQ(out, next);
    EXPECT_NEAR(decoder.LastLocation()->left, 80 + 4 * 1.6, 0.5);
}

// A strip that shows its marker but cannot be read (one bit of a checked byte turned) costs
// the decoder its model reads a few at a time, over the pictures that follow: it is never
// read, and once the strip is whole again, where it was or elsewhere, the decoder reads it,
// whatever it kept meanwhile.
TEST(StripDecoderTest, DamagedStripOverManyPicturesThenRepaired) {
    std::mt19937 random(10);
    const LinkBlockBytes block = RandomBlock(random);
    TestPicture frame = EncodedFrame(block, random);
    TestPicture damaged = frame;
    std::uint8_t* pixel = damaged.Pixel(4 + (58 - 39) * 8 + 3, 3);
    for (int ch = 0; ch < 3; ++ch) pixel[ch] ^= 0xFF;
    const auto shown = [&](TestPicture f, int x, int y) {
        f.FlipRows();
        TestPicture window(640, 480);
        window.FillGradient();
        window.Paste(f.Scaled(1.7, ScaleFilter::Bilinear), x, y);
        return window;
    };
    const TestPicture bad = shown(damaged, 40, 30);
    for (const TestPicture& good : {shown(frame, 40, 30), shown(frame, 90, 50)}) {
        CStripDecoder decoder;
        LinkBlockBytes out{};
        for (int i = 0; i < 60; ++i) ASSERT_FALSE(decoder.Decode(bad.View(), out.data())) << "picture " << i;
        ASSERT_TRUE(decoder.Decode(good.View(), out.data()));
        EXPECT_EQ(out, block);
    }
}

// A decoder that has searched another picture first gives a search a few model reads and a
// few other attempts a picture; a hard picture is then read over the pictures that follow,
// each going on where the one before stopped. Pictures of the sweep's hardest scales, shown
// again and again to such a decoder: none is read wrong, and nearly all that a fresh decoder
// reads in one picture are read within 60.
TEST(StripDecoderTest, ASearchGoesOnOverThePicturesThatFollow) {
    ASSERT_TRUE(testing_support::MagickBatch::Available()) << "ImageMagick's convert is missing (Debian package imagemagick)";
    std::vector<double> scales;
    for (int percent = 108; percent <= 119; percent += 2) scales.push_back(percent / 100.0);
    const auto pictures = testing_support::MakeSweep(scales, 1, true, 33);
    TestPicture empty(640, 480);
    empty.FillGradient();
    int fresh = 0, carried = 0, later = 0;
    for (const auto& p : pictures) {
        LinkBlockBytes out{};
        if (DecodeFresh(p.picture, out) && out == p.block) ++fresh;
        CStripDecoder decoder;
        ASSERT_FALSE(decoder.Decode(empty.View(), out.data()));
        int shown = 1;
        while (!decoder.Decode(p.picture.View(), out.data()) && shown < 60) ++shown;
        if (shown == 60) continue;
        ASSERT_EQ(out, p.block) << p.label;
        ++carried;
        later += shown > 1;
    }
    EXPECT_GE(carried * 100, 97 * fresh) << carried << " read over many pictures, " << fresh << " by a fresh decoder";
    EXPECT_GT(later, 0) << "no picture needed more than one";
}

TEST(StripDecoderTest, RejectsUnusablePictures) {
    CStripDecoder decoder;
    LinkBlockBytes out{};
    std::uint8_t pixels[12] = {};
    StripPicture picture;
    EXPECT_FALSE(decoder.Decode(picture, out.data()));
    picture = {pixels, 2, 2, 5, StripPixelFormat::Rgb24};  // stride shorter than a row
    EXPECT_FALSE(decoder.Decode(picture, out.data()));
    picture = {pixels, 2, 2, 6, StripPixelFormat::Rgb24};
    EXPECT_FALSE(decoder.Decode(picture, out.data()));
    EXPECT_FALSE(decoder.Decode(picture, nullptr));
}

// The sweep: pictures as viewers show the peer's frames, scaled by our own scalers and by
// ImageMagick, in borders. Every picture is read right or not at all, and at most 3 in 100
// are missed (today about 2.8). A build with the sanitizers runs about 50 times
// slower: it reads every sixth scale of the sweep, still with every scaler.
TEST(StripDecoderTest, ReadsViewerPicturesRightOrNotAtAll) {
    ASSERT_TRUE(testing_support::MagickBatch::Available()) << "ImageMagick's convert is missing (Debian package imagemagick)";
    std::vector<double> scales = testing_support::SweepScales();
#if defined(__SANITIZE_ADDRESS__)
    std::vector<double> sample;
    for (std::size_t i = 0; i < scales.size(); i += 6) sample.push_back(scales[i]);
    scales = sample;
#endif
    const auto pictures = testing_support::MakeSweep(scales, 1, true, 33);
    const testing_support::SweepTally tally = testing_support::RunSweep(pictures);
    std::string wrong, missed;
    for (const std::string& label : tally.wrongOnes) wrong += "\n  " + label;
    for (const std::string& label : tally.missedOnes) missed += "\n  " + label;
    EXPECT_EQ(tally.wrong, 0) << "read wrong:" << wrong;
    EXPECT_GE(tally.read * 100, 97 * static_cast<int>(pictures.size()))
        << tally.read << " of " << pictures.size() << " read; missed:" << missed;
}

}  // namespace
