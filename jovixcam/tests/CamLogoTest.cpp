#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jovixcam/CamLogo.h"

namespace {

TEST(CamLogo, PlacementByPictureSize) {
    struct Case {
        int width, height;
        CCamLogo::Placement want;
    };
    // column, logoColumn, columns, row, logoRow, rows
    const Case cases[] = {
        {69, 12, {0, 0, 69, 0, 0, 12}},   // no room: the logo as it is at 0, 0
        {70, 13, {0, 0, 69, 0, 0, 12}},   // centred: (70 - 69) / 2 = 0
        {79, 22, {5, 0, 69, 5, 0, 12}},   // centred: (79 - 69) / 2 = 5
        {80, 23, {6, 0, 69, 5, 0, 12}},   // 5 from the right: 80 - 69 - 5 = 6; row 5
        {60, 8, {0, 4, 60, 0, 2, 8}},     // narrower and lower: the logo's middle
        {320, 240, {246, 0, 69, 5, 0, 12}},
    };
    for (const Case& c : cases) {
        const auto got = CCamLogo::Place(c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(got.column, c.want.column);
        EXPECT_EQ(got.logoColumn, c.want.logoColumn);
        EXPECT_EQ(got.columns, c.want.columns);
        EXPECT_EQ(got.row, c.want.row);
        EXPECT_EQ(got.logoRow, c.want.logoRow);
        EXPECT_EQ(got.rows, c.want.rows);
    }
    // Rows by themselves: 12, 13, 22 and 23 high.
    EXPECT_EQ(CCamLogo::Place(200, 12).row, 0);
    EXPECT_EQ(CCamLogo::Place(200, 13).row, 0);
    EXPECT_EQ(CCamLogo::Place(200, 22).row, 5);
    EXPECT_EQ(CCamLogo::Place(200, 23).row, 5);
}

// The picture with the logo drawn, compared with the logo's own pixels; transparent logo
// pixels leave the picture as it was; nothing outside the rectangle changes.
void CheckOverlay(int width, int height, bool bottomUp) {
    SCOPED_TRACE(testing::Message() << width << " x " << height << (bottomUp ? " bottom-up" : " top-down"));
    const int stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> picture(static_cast<size_t>(stride) * height + 16, 0x11);
    CCamLogo::Overlay(picture.data(), width, height, stride, bottomUp);
    const auto place = CCamLogo::Place(width, height);
    const auto& logo = CCamLogo::Bits();
    int drawn = 0;
    for (int row = 0; row < height; ++row) {          // counted from the bottom
        const int memoryRow = bottomUp ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const BYTE* pixel = picture.data() + memoryRow * stride + x * 3;
            const int lr = row - place.row, lc = x - place.column;
            bool inside = lr >= 0 && lr < place.rows && lc >= 0 && lc < place.columns;
            const BYTE* source = inside ? logo.data() + (place.logoRow + lr) * CCamLogo::kStride +
                                              (place.logoColumn + lc) * 3
                                        : nullptr;
            if (inside && !(source[0] == 255 && source[1] == 0 && source[2] == 255)) {
                ASSERT_EQ(std::memcmp(pixel, source, 3), 0) << x << "," << row;
                ++drawn;
            } else {
                ASSERT_EQ(pixel[0], 0x11) << x << "," << row;
            }
        }
    }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(picture.back(), 0x11);  // nothing past the picture
}

TEST(CamLogo, OverlayKeepsTransparentPixelsAndStaysInThePicture) {
    for (int width : {69, 70, 79, 80, 30})
        for (int height : {12, 13, 22, 23, 5})
            for (bool bottomUp : {true, false}) CheckOverlay(width, height, bottomUp);
}

TEST(CamLogo, TheLogoIsBottomUpWithPaddedRows) {
    const auto& logo = CCamLogo::Bits();
    EXPECT_EQ(logo.size(), 208u * 12u);
    // The corners are transparent.
    for (int row : {0, 11})
        for (int column : {0, 68}) {
            const BYTE* pixel = logo.data() + row * 208 + column * 3;
            EXPECT_TRUE(pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255);
        }
}

}  // namespace
