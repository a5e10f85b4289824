#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Bmp.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/Text.h"
#include "testing/BmpSamples.h"
#include "testing/TempDir.h"

namespace {

// A 3 x 2 24-bit BMP file, bottom-up, rows padded to 12 bytes.
std::string GoodBmp() {
    std::string bytes(14 + 40 + 24, '\0');
    BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(bytes.size()), 0, 0, 54};
    BITMAPINFOHEADER ih{40, 3, 2, 1, 24, BI_RGB, 24, 0, 0, 0, 0};
    std::memcpy(bytes.data(), &fh, 14);
    std::memcpy(bytes.data() + 14, &ih, 40);
    // Bottom row: blue pixel first; top row: red pixel first.
    const BYTE bottom[] = {255, 0, 0, 0, 0, 0, 0, 0, 0};
    const BYTE top[] = {0, 0, 255, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes.data() + 54, bottom, 9);
    std::memcpy(bytes.data() + 66, top, 9);
    return bytes;
}

HANDLE LoadFile(const std::filesystem::path& path, UINT flags) {
    const std::wstring wide = platform::Utf8ToWide(path.string());
    return LoadImage(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags);
}

TEST(ImageFileTest, LoadsABmpFileAsADibSection) {
    testing_support::TempDir dir;
    const auto path = dir.Path() / "icon.bmp";
    std::ofstream(path, std::ios::binary) << GoodBmp();
    auto bitmap = static_cast<HBITMAP>(LoadFile(path, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(bitmap, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
    ASSERT_NE(ds.dsBm.bmBits, nullptr);
    // The file's row order is kept: the first stored row is the bottom one.
    EXPECT_EQ(static_cast<BYTE*>(ds.dsBm.bmBits)[0], 255);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST(ImageFileTest, RefusesFilesWhoseHeadersDoNotFitTheData) {
    const std::string good = GoodBmp();
    auto patch32 = [&](std::size_t offset, std::uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    const std::string cases[] = {
        good.substr(0, 30),           // header cut short
        good.substr(0, good.size() - 1),  // rows cut short
        patch32(10, 0x7FFFFFF0),      // rows beyond the file
        patch32(10, 20),              // rows inside the header
        patch32(18, 100000),          // width beyond the limit
        patch32(22, 30000),           // rows beyond the file
        patch32(46, 300),             // colour table beyond the file
        "BM",
        std::string("XX") + good.substr(2),
    };
    testing_support::TempDir dir;
    int index = 0;
    for (const std::string& bytes : cases) {
        const auto path = dir.Path() / ("bad" + std::to_string(index) + ".bmp");
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(LoadFile(path, LR_CREATEDIBSECTION), nullptr) << "case " << index;
        EXPECT_EQ(LoadFile(path, 0), nullptr) << "case " << index;
        ++index;
    }
    EXPECT_EQ(LoadFile(dir.Path() / "missing.bmp", 0), nullptr);
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > tolerance) return false;
    }
    return true;
}

// COLORREF (0x00BBGGRR) as 0xRRGGBB.
std::uint32_t FromColorRef(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST(ImageFileTest, ReadsBmpFilesAsUsersBringThem) {
    testing_support::TempDir dir;
    for (const testing_support::BmpSample& sample : testing_support::BmpSamples(dir.Path())) {
        SCOPED_TRACE(sample.what);
        [&] {
            const testing_support::RgbPicture& expected = sample.expected;
            const auto bytes = reinterpret_cast<const BYTE*>(sample.bytes.data());
            const auto surface = platform::DecodeBmp(bytes, sample.bytes.size());
            ASSERT_NE(surface, nullptr);
            ASSERT_EQ(surface->Width(), expected.width);
            ASSERT_EQ(surface->Height(), expected.height);
            const auto path = dir.Path() / "sample.bmp";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << sample.bytes;
            for (const UINT flags : {0u, static_cast<UINT>(LR_CREATEDIBSECTION)}) {
                auto bitmap = static_cast<HBITMAP>(LoadFile(path, flags));
                ASSERT_NE(bitmap, nullptr) << flags;
                HDC dc = CreateCompatibleDC(nullptr);
                HGDIOBJ old = SelectObject(dc, bitmap);
                for (int y = 0; y < expected.height; ++y) {
                    for (int x = 0; x < expected.width; ++x) {
                        EXPECT_PRED3(Near, FromColorRef(GetPixel(dc, x, y)), expected.At(x, y), sample.tolerance)
                            << x << "," << y << " flags " << flags;
                        EXPECT_PRED3(Near, surface->Get(x, y) & 0xFFFFFF, expected.At(x, y), sample.tolerance)
                            << x << "," << y;
                    }
                }
                SelectObject(dc, old);
                DeleteDC(dc);
                DeleteObject(bitmap);
            }
        }();
    }
}

TEST(ImageFileTest, RefusesRunLengthFilesThatDoNotFit) {
    // An RLE8 file of two colours: one run per row.
    const auto file = &testing_support::RunLengthBmp;
    auto parses = [](const std::string& bytes) {
        return platform::ParseBmp(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()).has_value();
    };
    EXPECT_TRUE(parses(file(4, 2, 8, BI_RLE8, 8)));
    EXPECT_TRUE(parses(file(4, 2, 8, BI_RLE8, 0)));          // the rows take the rest of the file
    EXPECT_TRUE(parses(file(4096, 4096, 8, BI_RLE8, 8)));    // at the pixel cap
    EXPECT_FALSE(parses(file(4097, 4096, 8, BI_RLE8, 8)));   // a few bytes may not ask for more
    EXPECT_FALSE(parses(file(4, -2, 8, BI_RLE8, 8)));        // compressed rows are bottom-up only
    EXPECT_FALSE(parses(file(4, 2, 4, BI_RLE8, 8)));         // RLE8 needs 8 bits
    EXPECT_FALSE(parses(file(4, 2, 8, BI_RLE4, 8)));         // RLE4 needs 4 bits
    EXPECT_FALSE(parses(file(4, 2, 8, BI_RLE8, 9)));         // compressed rows beyond the file
}

TEST(ImageFileTest, BitFieldMasksMustLieInTheHeader) {
    // A 1 x 1 32-bit BI_BITFIELDS file whose info header is `headerSize` bytes: the masks
    // follow a 40-byte header and lie inside one of 52 bytes or more.
    auto file = [](DWORD headerSize) {
        std::string bytes(14 + headerSize + 12 + 4, '\0');
        BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(bytes.size()), 0, 0, static_cast<DWORD>(14 + headerSize + 12)};
        BITMAPINFOHEADER ih{headerSize, 1, 1, 1, 32, BI_BITFIELDS, 4, 0, 0, 0, 0};
        std::memcpy(bytes.data(), &fh, 14);
        std::memcpy(bytes.data() + 14, &ih, 40);
        const DWORD masks[] = {0xFF0000, 0x00FF00, 0x0000FF};
        std::memcpy(bytes.data() + 14 + 40, masks, sizeof(masks));
        return bytes;
    };
    auto parses = [](const std::string& bytes) {
        return platform::ParseBmp(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()).has_value();
    };
    EXPECT_TRUE(parses(file(40)));
    EXPECT_FALSE(parses(file(44)));
    EXPECT_TRUE(parses(file(52)));
}

}  // namespace
