#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/kernel/Text.h"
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

}  // namespace
