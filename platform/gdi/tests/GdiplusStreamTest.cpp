// GDI+ pictures decoded from the bytes of a COM stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Stream.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Surface.h"

namespace {

// A stream on global memory holding `prefix` and then `bytes`, positioned after the prefix.
struct StreamOf {
    StreamOf(const std::vector<BYTE>& bytes, const std::string& prefix = {}) {
        // TRUE hands the global memory to the stream, so the final Release() frees it.
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        ULONG written = 0;
        if (!prefix.empty()) stream->Write(prefix.data(), static_cast<ULONG>(prefix.size()), &written);
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        // Writing leaves the position at the end, so it is moved back to where the picture starts;
        // a reader would otherwise find no bytes left.
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(prefix.size());
        stream->Seek(at, STREAM_SEEK_SET, nullptr);
    }
    ~StreamOf() {
        if (stream) stream->Release();
    }
    // A move of zero from the current position reports the position without changing it.
    ULONGLONG Position() {
        ULARGE_INTEGER position{};
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position);
        return position.QuadPart;
    }
    IStream* stream = nullptr;
};

// A 3 x 2 PNG: red, half-transparent green, clear / blue, white, black.
std::vector<BYTE> PngBytes() {
    auto surface = platform::Surface::Create(3, 2);
    surface->Set(0, 0, 0xFFFF0000u);
    surface->Set(1, 0, 0x80008000u);  // premultiplied green at alpha 128
    surface->Set(2, 0, 0x00000000u);
    surface->Set(0, 1, 0xFF0000FFu);
    surface->Set(1, 1, 0xFFFFFFFFu);
    surface->Set(2, 1, 0xFF000000u);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(platform::EncodePng(*surface, true, bytes));
    return bytes;
}

// A 3 x 2 24-bit BMP, bottom-up, rows padded to 12 bytes: top row red, bottom row blue.
std::vector<BYTE> BmpBytes() {
    // 14 bytes of file header, 40 of info header and two rows of 12 bytes make 78. Each row holds
    // 9 bytes of colour, and its padding stays 0.
    std::vector<BYTE> bytes(14 + 40 + 24, 0);
    BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(bytes.size()), 0, 0, 54};
    BITMAPINFOHEADER ih{40, 3, 2, 1, 24, BI_RGB, 24, 0, 0, 0, 0};
    std::memcpy(bytes.data(), &fh, 14);
    std::memcpy(bytes.data() + 14, &ih, 40);
    for (int x = 0; x < 3; ++x) {
        // Pixels are stored blue, green, red. The pixel data starts at 54 with the bottom row, and
        // the top row follows 12 bytes later at 66, so + 2 there is the red byte.
        bytes[54 + x * 3] = 255;      // bottom row: blue
        bytes[66 + x * 3 + 2] = 255;  // top row: red
    }
    return bytes;
}

Gdiplus::ARGB PixelOf(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::Color color;
    EXPECT_EQ(bitmap.GetPixel(x, y, &color), Gdiplus::Ok);
    return color.GetValue();
}

// The prefix has no PNG signature, so decoding succeeds only if it starts at the stream's current
// position and not at its beginning.
TEST(GdiplusStream, DecodesAPngFromTheStreamsPosition) {
    StreamOf source(PngBytes(), "leading bytes that are not the picture");
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(source.stream));
    ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(bitmap->GetWidth(), 3u);
    EXPECT_EQ(bitmap->GetHeight(), 2u);
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(*bitmap, 1, 0) >> 24, 0x80u);
    // The surface held green 0x80 at alpha 0x80. GetPixel gives straight colour, so green comes
    // back as 0x80 * 255 / 0x80 = 0xFF.
    EXPECT_EQ(PixelOf(*bitmap, 1, 0) & 0xFFFFFFu, 0x00FF00u);
    // Only alpha is compared, because the colour of a fully transparent pixel carries no meaning.
    EXPECT_EQ(PixelOf(*bitmap, 2, 0) >> 24, 0u);
    EXPECT_EQ(PixelOf(*bitmap, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(PixelOf(*bitmap, 1, 1), 0xFFFFFFFFu);
    // The stream must end up just behind the picture: 38 prefix bytes plus the length of the PNG.
    // Encoding the surface a second time must therefore give the same number of bytes.
    EXPECT_EQ(source.Position(), std::string("leading bytes that are not the picture").size() + PngBytes().size());
}

TEST(GdiplusStream, DecodesABmpTopRowFirst) {
    StreamOf source(BmpBytes());
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(source.stream));
    ASSERT_EQ(image->GetLastStatus(), Gdiplus::Ok);
    // PixelOf() takes a Bitmap, while Image::FromStream returns the base class; the picture comes
    // from a raster file, so it is used as a Bitmap.
    auto& bitmap = static_cast<Gdiplus::Bitmap&>(*image);
    EXPECT_EQ(bitmap.GetWidth(), 3u);
    EXPECT_EQ(bitmap.GetHeight(), 2u);
    for (int x = 0; x < 3; ++x) {
        // The file stores the blue row first, so red at y = 0 shows that the bottom-up order was
        // undone.
        EXPECT_EQ(PixelOf(bitmap, x, 0), 0xFFFF0000u);
        EXPECT_EQ(PixelOf(bitmap, x, 1), 0xFF0000FFu);
    }
}

TEST(GdiplusStream, RefusesWhatIsNotAWholePicture) {
    std::vector<BYTE> png = PngBytes();
    std::vector<BYTE> bmp = BmpBytes();
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    // The cases fail at different depths: no data, no known signature, a PNG cut in half, a BMP of
    // 66 bytes that has one of its two rows, and a BMP that ends at byte 54, where its pixels
    // should begin.
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png cut short", std::vector<BYTE>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"bmp without its last row", std::vector<BYTE>(bmp.begin(), bmp.end() - 12)},
        {"bmp header only", std::vector<BYTE>(bmp.begin(), bmp.begin() + 54)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamOf source(c.bytes);
        Gdiplus::Bitmap bitmap(source.stream);
        EXPECT_NE(bitmap.GetLastStatus(), Gdiplus::Ok);
        // A failed bitmap must also report an empty size, so that a caller who skips the status
        // gets no pixels to walk over.
        EXPECT_EQ(bitmap.GetWidth(), 0u);
    }
    // The cast selects the stream constructor, which a bare nullptr would not do. A null stream
    // has its own status, while for undecodable bytes any status other than Ok will do.
    Gdiplus::Bitmap none(static_cast<IStream*>(nullptr));
    EXPECT_EQ(none.GetLastStatus(), Gdiplus::InvalidParameter);
}

}  // namespace
