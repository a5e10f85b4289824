/*
 * Draws small pictures through Gdiplus::Graphics into an in-memory Canvas and checks the pixels
 * that arrive. In the file-based cases WriteQuad stores a four-pixel PNG in the fixture's
 * temporary folder, a Gdiplus::Bitmap loads it, and a Graphics built on the canvas's device
 * context draws it. Results are read from the section's memory, so premultiplied colour and alpha
 * are seen as stored. Other cases take their picture from an HBITMAP or pass bytes directly to the
 * PNG decoder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/tests/Canvas.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"

using testing_support::Canvas;

namespace {

// Writes a 2 x 2 PNG: opaque red, half-transparent green, transparent, opaque blue.
std::filesystem::path WriteQuad(const std::filesystem::path& folder) {
    auto surface = platform::Surface::Create(2, 2);
    surface->Set(0, 0, 0xFFFF0000);
    surface->Set(1, 0, 0x80008000);  // premultiplied: green 255 at alpha 128
    surface->Set(0, 1, 0x00000000);
    surface->Set(1, 1, 0xFF0000FF);
    const auto path = folder / "quad.png";
    EXPECT_TRUE(platform::SavePngFile(*surface, true, path.string()));
    return path;
}

// Starts GDI+ before each test body and shuts it down afterwards with the token from startup.
// Bitmaps and Graphics that are locals of a test are gone by the time TearDown() runs, as GDI+
// objects must not outlive the shutdown.
class GdiplusTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(m_token); }

    testing_support::TempDir m_dir;
    ULONG_PTR m_token = 0;
};

TEST_F(GdiplusTest, PngFileLoadsWithStraightColoursAndAlpha) {
    const auto path = WriteQuad(m_dir.Path());
    Gdiplus::Bitmap bitmap(platform::Utf8ToWide(path.string()).c_str());
    ASSERT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(bitmap.GetWidth(), 2u);
    Gdiplus::Color c;
    bitmap.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetA(), 128);
    // Premultiplied green 128 at alpha 128 is turned back into straight 255; the tolerance of 1
    // leaves room for rounding in that division.
    EXPECT_NEAR(c.GetG(), 255, 1);
    EXPECT_EQ(c.GetR(), 0);
    bitmap.GetPixel(0, 1, &c);
    EXPECT_EQ(c.GetA(), 0);
}

TEST_F(GdiplusTest, MissingOrBrokenFilesReportAStatus) {
    Gdiplus::Bitmap missing(platform::Utf8ToWide((m_dir.Path() / "none.png").string()).c_str());
    EXPECT_NE(missing.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(missing.GetWidth(), 0u);
    const auto broken = m_dir.Path() / "broken.png";
    // A valid PNG signature followed by text, so the file is refused for its contents and not for
    // its first bytes.
    std::ofstream(broken) << "\x89PNG\r\n\x1a\nnot really";
    Gdiplus::Bitmap bad(platform::Utf8ToWide(broken.string()).c_str());
    EXPECT_NE(bad.GetLastStatus(), Gdiplus::Ok);
    Canvas canvas(4, 4);
    Gdiplus::Graphics graphics(canvas.Dc());
    // A bitmap that failed to load must make the drawing call fail as well, not merely draw
    // nothing.
    EXPECT_NE(graphics.DrawImage(&bad, 0, 0, 4, 4), Gdiplus::Ok);
}

TEST_F(GdiplusTest, DrawingOntoAClearedSectionLeavesPremultipliedPixels) {
    const auto path = WriteQuad(m_dir.Path());
    Gdiplus::Bitmap bitmap(platform::Utf8ToWide(path.string()).c_str());
    Canvas canvas(4, 4);  // a cleared 32-bit section: every pixel 0
    Gdiplus::Graphics graphics(canvas.Dc());
    graphics.SetPageScale(1.0f);
    graphics.SetPageUnit(Gdiplus::UnitPixel);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    // Samples are taken at pixel centres: target x = 1 maps to 1.5 / 2 = 0.75, source column 0,
    // and x = 2 maps to 2.5 / 2 = 1.25, column 1. That gives even 2 x 2 blocks.
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    ASSERT_EQ(graphics.DrawImage(&bitmap, 0, 0, 4, 4), Gdiplus::Ok);
    // Nearest neighbour doubles every pixel.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Over a cleared target, source-over adds nothing to the premultiplied source, so the
            // words WriteQuad stored reappear unchanged, 0x80008000 included.
            const std::uint32_t expected[2][2] = {{0xFFFF0000, 0x80008000}, {0x00000000, 0xFF0000FF}};
            EXPECT_EQ(canvas.At(x, y), expected[y / 2][x / 2]) << x << "," << y;
        }
    }
}

TEST_F(GdiplusTest, DrawingCompositesOverWhatIsThere) {
    const auto path = WriteQuad(m_dir.Path());
    Gdiplus::Bitmap bitmap(platform::Utf8ToWide(path.string()).c_str());
    Canvas canvas(2, 2);
    canvas.Fill(RGB(0, 0, 200));  // opaque blue under the picture (alpha byte 0 from GDI)
    Gdiplus::Graphics graphics(canvas.Dc());
    graphics.DrawImage(&bitmap, 0, 0, 2, 2);
    EXPECT_EQ(canvas.Color(0, 0), RGB(255, 0, 0));
    // The blue that shows through is 200 * (255 - 128) / 255 = 99.6, rounded to 100.
    EXPECT_EQ(canvas.Color(1, 0), RGB(0, 128, 100));  // half green over blue
    EXPECT_EQ(canvas.Color(0, 1), RGB(0, 0, 200));    // transparent leaves it
}

TEST_F(GdiplusTest, BitmapFromHbitmapIsOpaqueAndScalesDown) {
    Canvas source(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) SetPixel(source.Dc(), x, y, RGB(x * 60, y * 60, 0));
    }
    // The caller owns the returned bitmap, hence the delete at the end of the test.
    Gdiplus::Bitmap* copy = Gdiplus::Bitmap::FromHBITMAP(source.Bitmap(), nullptr);
    ASSERT_EQ(copy->GetLastStatus(), Gdiplus::Ok);
    Canvas target(2, 2);
    {
        Gdiplus::Graphics graphics(target.Dc());
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        graphics.DrawImage(copy, 0, 0, 2, 2);
    }
    // Pixel (i, j) samples source (2i + 1, 2j + 1).
    EXPECT_EQ(target.Color(0, 0), RGB(60, 60, 0));
    // Source pixel (3, 3) holds 3 * 60 = 180 in red and green.
    EXPECT_EQ(target.Color(1, 1), RGB(180, 180, 0));
    // The target began with alpha 0, so 0xFF here comes from the picture: pixels taken from an
    // HBITMAP count as opaque.
    EXPECT_EQ(target.At(1, 0) >> 24, 0xFFu);
    delete copy;
}

TEST_F(GdiplusTest, DrawingHonoursTheDeviceContextOriginAndClip) {
    const auto path = WriteQuad(m_dir.Path());
    Gdiplus::Bitmap bitmap(platform::Utf8ToWide(path.string()).c_str());
    Canvas canvas(6, 6);
    // The origin and the clip are set before the Graphics is built on this device context. The
    // origin moves the picture to device (2, 3), while the clip region is in device units and ends
    // before x = 3. The red pixel lands at (2, 3) and stays; the blue one would land at (3, 4) and
    // is cut.
    SetViewportOrgEx(canvas.Dc(), 2, 3, nullptr);
    HRGN clip = CreateRectRgn(0, 0, 3, 6);
    SelectClipRgn(canvas.Dc(), clip);
    DeleteObject(clip);
    Gdiplus::Graphics graphics(canvas.Dc());
    graphics.DrawImage(&bitmap, 0, 0);
    EXPECT_EQ(canvas.At(2, 3), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(3, 4), 0u);  // clipped away
    EXPECT_EQ(canvas.At(0, 0), 0u);
}

TEST(PngTest, RefusesWhatIsNotAPicture) {
    const std::string junk = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    EXPECT_EQ(platform::DecodePng(junk.data(), junk.size()), nullptr);
    EXPECT_EQ(platform::DecodePng(nullptr, 0), nullptr);
    // A header claiming a picture larger than any surface is refused before decoding.
    auto small = platform::Surface::Create(1, 1);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::EncodePng(*small, false, bytes));
    // Offset 16 is the high byte of the big-endian width: 8 signature bytes, 4 of chunk length and
    // 4 of chunk type come before it.
    bytes[16] = 0x7F;  // width 0x7F000001
    EXPECT_EQ(platform::DecodePng(bytes.data(), bytes.size()), nullptr);
}

}  // namespace

namespace {

TEST(GdiplusScaleTest, NearestKeepsPixelsAndOtherModesBlendThem) {
    Canvas source(2, 1);
    SetPixel(source.Dc(), 0, 0, RGB(0, 0, 0));
    SetPixel(source.Dc(), 1, 0, RGB(200, 200, 200));
    Gdiplus::Bitmap* image = Gdiplus::Bitmap::FromHBITMAP(source.Bitmap(), nullptr);
    for (auto mode : {Gdiplus::InterpolationModeNearestNeighbor, Gdiplus::InterpolationModeDefault}) {
        Canvas target(8, 1);
        Gdiplus::Graphics graphics(target.Dc());
        graphics.SetInterpolationMode(mode);
        graphics.DrawImage(image, 0, 0, 8, 1);
        std::set<COLORREF> colours;
        // The set keeps distinct colours only, so its size tells copying (exactly the two source
        // colours) from blending (more than two).
        for (int x = 0; x < 8; ++x) colours.insert(target.Color(x, 0));
        if (mode == Gdiplus::InterpolationModeNearestNeighbor) {
            EXPECT_EQ(colours, (std::set<COLORREF>{RGB(0, 0, 0), RGB(200, 200, 200)}));
        } else {
            EXPECT_GT(colours.size(), 2u);
            EXPECT_EQ(target.Color(0, 0), RGB(0, 0, 0));
            // The outermost pixels keep the pure source colours; blending with the emptiness
            // beyond the picture's edge would darken this one below 200.
            EXPECT_EQ(target.Color(7, 0), RGB(200, 200, 200));
            // Between the ends brightness may stay level but never fall, which holds for a blend
            // from dark to light without needing the exact filter weights.
            for (int x = 1; x < 8; ++x) EXPECT_GE(GetRValue(target.Color(x, 0)), GetRValue(target.Color(x - 1, 0)));
        }
    }
    delete image;
}

}  // namespace
