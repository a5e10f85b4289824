// Double buffering: drawing reaches the target only when the buffer goes, and only in its area.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/afx/MemoryDC.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class Target {
public:
    Target() {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 100, 50);
        old = SelectObject(dc, bitmap);
        Fill(dc, RECT{0, 0, 100, 50}, kWhite);
    }
    ~Target() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    static void Fill(HDC hdc, RECT r, COLORREF color) {
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(hdc, &r, brush);
        DeleteObject(brush);
    }

    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

TEST(MemoryDCTest, CopiesItsAreaWhenItGoes) {
    Target target;
    {
        CMemoryDC buffer(target.dc, RECT{10, 5, 60, 45});
        ASSERT_TRUE(buffer.Buffered());
        Target::Fill(buffer, RECT{0, 0, 100, 50}, kBlue);  // more than the area
        Target::Fill(buffer, RECT{20, 10, 30, 20}, kRed);  // the target's own coordinates
        EXPECT_EQ(GetPixel(target.dc, 25, 15), kWhite);   // nothing shows yet
        // The pixels can be written directly: row 0 is the area's top.
        ASSERT_NE(buffer.Bits(), nullptr);
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.Bits() + 2 * buffer.Stride());
        EXPECT_EQ(row[10] & 0xFFFFFF, 0x0000FFu);  // (20, 7): blue, 0x00RRGGBB
        row[12] = 0x00FF00;                        // (22, 7)
    }
    EXPECT_EQ(GetPixel(target.dc, 22, 7), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(target.dc, 25, 15), kRed);
    EXPECT_EQ(GetPixel(target.dc, 10, 5), kBlue);
    EXPECT_EQ(GetPixel(target.dc, 59, 44), kBlue);
    EXPECT_EQ(GetPixel(target.dc, 9, 5), kWhite);  // outside the area: untouched
    EXPECT_EQ(GetPixel(target.dc, 60, 44), kWhite);
    EXPECT_EQ(GetPixel(target.dc, 59, 45), kWhite);
}

TEST(MemoryDCTest, DrawsStraightWhenNoBitmapFits) {
    Target target;
    for (RECT area : {RECT{0, 0, 40000, 50}, RECT{0, 0, 0, 50}}) {
        CMemoryDC buffer(target.dc, area);
        EXPECT_FALSE(buffer.Buffered());
        EXPECT_EQ(buffer.Bits(), nullptr);
        EXPECT_EQ(buffer.GetSafeHdc(), target.dc);
    }
    {
        CMemoryDC buffer(target.dc, RECT{0, 0, 40000, 50});
        Target::Fill(buffer, RECT{20, 10, 30, 20}, kRed);
        EXPECT_EQ(GetPixel(target.dc, 25, 15), kRed);
    }
    EXPECT_EQ(GetPixel(target.dc, 25, 15), kRed);  // the target stays usable
}

}  // namespace
