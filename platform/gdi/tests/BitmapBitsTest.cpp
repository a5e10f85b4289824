// Reading and writing a device bitmap's pixel bytes, and bitmaps made from a BITMAP record.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

TEST(BitmapBitsTest, CopyKeepsHeaderAndBytesAndCopiesAreIndependent) {
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP original = CreateCompatibleBitmap(memory, 3, 2);
    // The device context is needed only to create the bitmap, which must outlive it.
    DeleteDC(memory);
    ASSERT_NE(original, nullptr);
    BITMAP header{};
    ASSERT_EQ(GetObjectW(original, sizeof header, &header), static_cast<int>(sizeof header));
    const LONG size = header.bmWidthBytes * header.bmHeight;
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    // The bytes run 1, 8, 15 and so on, so neighbours differ and a shifted or zeroed copy would
    // show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + 1);
    ASSERT_EQ(SetBitmapBits(original, static_cast<DWORD>(size), bytes.data()), size);

    std::vector<BYTE> read(bytes.size());
    header.bmBits = read.data();
    // `read` now holds the pixels and header.bmBits points at it, so the same record can feed
    // CreateBitmapIndirect below.
    ASSERT_EQ(GetBitmapBits(original, size, read.data()), size);
    EXPECT_EQ(read, bytes);
    HBITMAP copy = CreateBitmapIndirect(&header);
    ASSERT_NE(copy, nullptr);
    BITMAP copyHeader{};
    ASSERT_EQ(GetObjectW(copy, sizeof copyHeader, &copyHeader), static_cast<int>(sizeof copyHeader));
    EXPECT_EQ(copyHeader.bmWidth, 3);
    EXPECT_EQ(copyHeader.bmHeight, 2);
    EXPECT_EQ(copyHeader.bmWidthBytes, header.bmWidthBytes);
    EXPECT_EQ(copyHeader.bmBitsPixel, header.bmBitsPixel);

    // Changing the copy leaves the original alone.
    std::vector<BYTE> zeros(bytes.size(), 0);
    // If the two bitmaps shared pixel memory, these zeros would turn up when the original is read
    // back.
    ASSERT_EQ(SetBitmapBits(copy, static_cast<DWORD>(size), zeros.data()), size);
    ASSERT_EQ(GetBitmapBits(original, size, read.data()), size);
    EXPECT_EQ(read, bytes);
    // A short buffer gets only what fits.
    EXPECT_EQ(GetBitmapBits(original, 5, read.data()), 5);
    DeleteObject(copy);
    DeleteObject(original);
}

TEST(BitmapBitsTest, RefusesWhatItCannotHold) {
    struct Case {
        LONG width, height, widthBytes;
        WORD planes, bits;
    };
    static const BYTE pixels[64] = {};
    // Each case changes one value of an acceptable record, 2 by 2 at 32 bits with one plane and
    // rows of 8 bytes. In turn these are the depth, the planes, a zero width, a negative height,
    // and a width of 4, which needs 4 * 4 = 16 bytes a row where 8 are given.
    for (const Case& c : {Case{2, 2, 8, 1, 16}, Case{2, 2, 8, 2, 32}, Case{0, 2, 8, 1, 32}, Case{2, -1, 8, 1, 32},
                          Case{4, 2, 8, 1, 32} /* rows shorter than four pixels */}) {
        // bmBits is not a const pointer, hence the cast; the pixels are only meant as a source.
        BITMAP header{0, c.width, c.height, c.widthBytes, c.planes, c.bits, const_cast<BYTE*>(pixels)};
        EXPECT_EQ(CreateBitmapIndirect(&header), nullptr) << c.width << " x " << c.height << " at " << c.bits;
    }
    EXPECT_EQ(CreateBitmapIndirect(nullptr), nullptr);
    BYTE buffer[4];
    // A null bitmap must report 0 bytes moved, for reading and writing alike.
    EXPECT_EQ(GetBitmapBits(nullptr, 4, buffer), 0);
    EXPECT_EQ(SetBitmapBits(nullptr, 4, buffer), 0);
}

}  // namespace
