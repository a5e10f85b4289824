// The shape of a colour-keyed window kept between paints: after a paint it is what reading
// every pixel gives, a paint reads only the pixels it changed, and it changes only when
// those pixels cut the window otherwise.
#include <gtest/gtest.h>

#include <string>

#include "platform/user/KeyedShape.h"

using platform::KeyedShape;
using platform::Region;
using platform::Surface;

namespace {

constexpr std::uint32_t kKey = 0xFF00FF;
constexpr std::uint32_t kSkin = 0xFF1E3D5F;

void Fill(Surface& surface, const RECT& r, std::uint32_t pixel) {
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) surface.Set(static_cast<int>(x), static_cast<int>(y), pixel);
}

// A 60 x 40 skin with its top-left corner cut away.
std::shared_ptr<Surface> Skin() {
    auto surface = Surface::Create(60, 40);
    Fill(*surface, RECT{0, 0, 60, 40}, kSkin);
    Fill(*surface, RECT{0, 0, 8, 8}, 0xFF000000u | kKey);
    return surface;
}

struct PaintCase {
    const char* name;
    RECT area;            // what the paint drew
    std::uint32_t pixel;  // with that pixel
    bool cuts;            // the shape changes
};

class KeyedShapePaint : public ::testing::TestWithParam<PaintCase> {};

TEST_P(KeyedShapePaint, ShapeIsThePixelsReadAfterEveryPaintAndOnlyThePaintIsRead) {
    const PaintCase& paint = GetParam();
    auto surface = Skin();
    KeyedShape shape;
    bool changed = false;
    shape.Update(surface, kKey, false, nullptr, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(shape.ScannedPixels(), 60u * 40u);

    Fill(*surface, paint.area, paint.pixel);
    const Region area(paint.area);
    const Region after = shape.Update(surface, kKey, false, &area, changed);
    EXPECT_EQ(changed, paint.cuts);
    EXPECT_EQ(after, KeyedShape::Solid(*surface, kKey, false, RECT{0, 0, 60, 40}));
    const auto areaPixels = static_cast<std::uint64_t>(paint.area.right - paint.area.left) *
                            static_cast<std::uint64_t>(paint.area.bottom - paint.area.top);
    EXPECT_EQ(shape.ScannedPixels(), 60u * 40u + areaPixels);
}

INSTANTIATE_TEST_SUITE_P(
    Paints, KeyedShapePaint,
    ::testing::Values(PaintCase{"NewColourOnTheSkin", RECT{20, 10, 40, 30}, 0xFF2F5F90u, false},
                      PaintCase{"SameKeyOverTheCutCorner", RECT{0, 0, 6, 6}, 0xFF000000u | kKey, false},
                      PaintCase{"HoleInTheSkin", RECT{30, 20, 34, 24}, 0xFF000000u | kKey, true},
                      PaintCase{"CutCornerFilled", RECT{0, 0, 4, 4}, kSkin, true},
                      PaintCase{"HoleAcrossTheEdgeOfTheCut", RECT{4, 4, 12, 12}, 0xFF000000u | kKey, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Whatever makes the pixels read before another picture reads them all again: a surface
// made anew (the window was resized), another key colour.
TEST(KeyedShape, ReadsEveryPixelForAnotherSurfaceOrKey) {
    auto surface = Skin();
    KeyedShape shape;
    bool changed = false;
    shape.Update(surface, kKey, false, nullptr, changed);
    const Region small(RECT{0, 0, 2, 2});

    auto resized = Surface::Create(30, 20);
    Fill(*resized, RECT{0, 0, 30, 20}, 0xFF000000u | kKey);
    const Region gone = shape.Update(resized, kKey, false, &small, changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(gone.IsEmpty());
    EXPECT_EQ(shape.ScannedPixels(), 60u * 40u + 30u * 20u);

    const Region all = shape.Update(resized, 0x000000, false, &small, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(all, Region(RECT{0, 0, 30, 20}));
    EXPECT_EQ(shape.ScannedPixels(), 60u * 40u + 2u * 30u * 20u);

    // Read whole again without a change: the same shape, not changed.
    shape.Update(resized, 0x000000, false, nullptr, changed);
    EXPECT_FALSE(changed);
}

// A per-pixel alpha picture is cut where alpha is 0.
TEST(KeyedShape, PerPixelAlphaIsCutWhereAlphaIsZero) {
    auto surface = Surface::Create(10, 10);
    Fill(*surface, RECT{2, 3, 7, 5}, 0x80402010u);
    KeyedShape shape;
    bool changed = false;
    EXPECT_EQ(shape.Update(surface, 0, true, nullptr, changed), Region(RECT{2, 3, 7, 5}));
    Fill(*surface, RECT{2, 3, 4, 5}, 0);
    const Region area(RECT{0, 0, 5, 10});
    EXPECT_EQ(shape.Update(surface, 0, true, &area, changed), Region(RECT{4, 3, 7, 5}));
    EXPECT_TRUE(changed);
}

}  // namespace
