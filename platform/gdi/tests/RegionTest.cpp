/*
 * Checks the region calls against a plain model in which a region is just the set of pixels it
 * covers. Rectangles take two routes: through region handles, read back point by point, and
 * straight into a pixel set, and the two sets must agree. That comparison carries the combine,
 * offset and data round-trip tests. The remaining tests cover region equality, refused input,
 * stale handles and the owning wrapper, where return values matter more than pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedGdiObject.h"

namespace {

using PixelSet = std::set<std::pair<int, int>>;

// Probing starts at -2 so that pixels wrongly covered left of or above the origin show up as extra
// members. Nothing at or beyond `extent` is seen, so pass one larger than the region's right and
// bottom edges.
PixelSet PixelsOf(HRGN region, int extent) {
    PixelSet set;
    for (int y = -2; y < extent; ++y) {
        for (int x = -2; x < extent; ++x) {
            if (PtInRegion(region, x, y)) set.insert({x, y});
        }
    }
    return set;
}

// Right and bottom edges are exclusive: {0, 0, 3, 1} gives (0,0), (1,0) and (2,0). Overlapping
// rectangles collapse, as they do in a union.
PixelSet PixelsOfRects(const std::vector<RECT>& rects) {
    PixelSet set;
    for (const RECT& r : rects) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) set.insert({x, y});
        }
    }
    return set;
}

// CombineRgn needs an existing destination handle, so the union grows from an empty region that is
// both source and destination. The caller owns the result.
HRGN RegionOfRects(const std::vector<RECT>& rects) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : rects) {
        HRGN piece = CreateRectRgnIndirect(&r);
        CombineRgn(region, region, piece, RGN_OR);
        DeleteObject(piece);
    }
    return region;
}

// The + 1 keeps a rectangle from being empty: x0 = x1 = 7 spans 7 to 8. The largest right or
// bottom edge is `extent` itself, so every pixel lies within what PixelsOf probes.
std::vector<RECT> RandomRects(std::mt19937& random, int count, int extent) {
    std::uniform_int_distribution<int> coordinate(0, extent - 1);
    std::vector<RECT> rects;
    for (int i = 0; i < count; ++i) {
        const int x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
        rects.push_back({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1});
    }
    return rects;
}

TEST(RegionTest, CombineMatchesPixelSetOperations) {
    std::mt19937 random(11);
    constexpr int kExtent = 24;
    for (int round = 0; round < 30; ++round) {
        // The counts cycle with periods 5 and 4, so the first 20 rounds already pair each size of
        // A with each size of B.
        const auto rectsA = RandomRects(random, 1 + round % 5, kExtent);
        const auto rectsB = RandomRects(random, 1 + round % 4, kExtent);
        HRGN a = RegionOfRects(rectsA);
        HRGN b = RegionOfRects(rectsB);
        const PixelSet pa = PixelsOfRects(rectsA);
        const PixelSet pb = PixelsOfRects(rectsB);
        // Fatal, because the mode checks below mean nothing if the operand itself was built
        // wrongly.
        ASSERT_EQ(PixelsOf(a, kExtent), pa);
        for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY}) {
            HRGN result = CreateRectRgn(0, 0, 0, 0);
            const int kind = CombineRgn(result, a, b, mode);
            PixelSet expected;
            for (int y = -2; y < kExtent; ++y) {
                for (int x = -2; x < kExtent; ++x) {
                    const bool inA = pa.count({x, y}) != 0;
                    const bool inB = pb.count({x, y}) != 0;
                    // RGN_COPY takes the last branch: the result is A alone and B is ignored.
                    const bool in = mode == RGN_AND ? inA && inB
                                    : mode == RGN_OR ? inA || inB
                                    : mode == RGN_XOR ? inA != inB
                                    : mode == RGN_DIFF ? inA && !inB
                                                       : inA;
                    if (in) expected.insert({x, y});
                }
            }
            EXPECT_EQ(PixelsOf(result, kExtent), expected) << "round " << round << " mode " << mode;
            // The returned kind must agree with the pixels in both directions. AND, DIFF and XOR
            // can come out empty here.
            EXPECT_EQ(kind == NULLREGION, expected.empty());
            DeleteObject(result);
        }
        DeleteObject(a);
        DeleteObject(b);
    }
}

TEST(RegionTest, EqualPixelSetsGiveEqualRegionsWhateverTheirHistory) {
    // Two 5 by 10 halves side by side plus a 10 by 2 strip below tile exactly the 10 by 12
    // rectangle.
    HRGN split = RegionOfRects({{0, 0, 5, 10}, {5, 0, 10, 10}, {0, 10, 10, 12}});
    HRGN whole = CreateRectRgn(0, 0, 10, 12);
    EXPECT_TRUE(EqualRgn(split, whole));
    RECT box{};
    // SIMPLEREGION shows that the three pieces were merged into one rectangle, not merely that
    // they cover the same area.
    EXPECT_EQ(GetRgnBox(split, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 12);
}

TEST(RegionTest, OffsetMovesEveryPixel) {
    // A bar three pixels wide with a one-pixel stem under its middle, so no single rectangle can
    // describe it and the kind stays COMPLEXREGION after the move.
    HRGN region = RegionOfRects({{0, 0, 3, 1}, {1, 1, 2, 3}});
    const PixelSet before = PixelsOf(region, 20);
    EXPECT_EQ(OffsetRgn(region, 4, 5), COMPLEXREGION);
    PixelSet moved;
    for (auto [x, y] : before) moved.insert({x + 4, y + 5});
    EXPECT_EQ(PixelsOf(region, 20), moved);
}

TEST(RegionTest, ExtCreateRegionAndGetRegionDataRoundTrip) {
    std::vector<RECT> rows;
    // Left edges are at most 6 and right edges at least 10, so no row is empty. Row 8 spans 1 to
    // 12. The left edge changes from each row to the next, so neighbouring rows cannot merge.
    for (int y = 0; y < 40; ++y) rows.push_back({y % 7, y, 10 + (y * 3) % 11, y + 1});
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + rows.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rows.size()), 0, {0, 0, 0, 0}};
    std::memcpy(data->Buffer, rows.data(), rows.size() * sizeof(RECT));
    HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(PixelsOf(region, 45), PixelsOfRects(rows));

    // With a null buffer the call only reports the size needed.
    const DWORD needed = GetRegionData(region, 0, nullptr);
    std::vector<char> out(needed);
    auto* outData = reinterpret_cast<RGNDATA*>(out.data());
    ASSERT_EQ(GetRegionData(region, needed, outData), needed);
    HRGN copy = ExtCreateRegion(nullptr, needed, outData);
    EXPECT_TRUE(EqualRgn(copy, region));
    // A buffer one byte short yields 0, not a partial copy.
    EXPECT_EQ(GetRegionData(region, needed - 1, outData), 0u);
}

TEST(RegionTest, ExtCreateRegionRefusesACountBeyondTheBuffer) {
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + 2 * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    // The header claims three rectangles while the buffer has room for two.
    data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, 3, 0, {0, 0, 0, 0}};
    EXPECT_EQ(ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data), nullptr);
    // The count now fits, so only the wrong type is left as a reason to refuse.
    data->rdh.nCount = 2;
    data->rdh.iType = 0;
    EXPECT_EQ(ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data), nullptr);
}

TEST(RegionTest, DeletedRegionHandleIsRefused) {
    HRGN region = CreateRectRgn(0, 0, 4, 4);
    ASSERT_TRUE(DeleteObject(region));
    EXPECT_FALSE(PtInRegion(region, 1, 1));
    EXPECT_FALSE(DeleteObject(region));
    HRGN other = CreateRectRgn(0, 0, 4, 4);
    // The new region must not take over the old handle value at once, or the stale handle would
    // silently name it.
    EXPECT_NE(other, region);
}

}  // namespace

TEST(OwnedGdiObject, DeletesTheObjectWhenLetGo) {
    // The raw handle is kept beside the owner so that the object can still be asked about after
    // the scope ends.
    HRGN raw = CreateRectRgn(0, 0, 4, 4);
    ASSERT_NE(raw, nullptr);
    {
        platform::OwnedGdiObject<HRGN> owned(raw);
        EXPECT_TRUE(PtInRegion(owned.get(), 1, 1));
    }
    EXPECT_EQ(GetObjectType(raw), 0u);  // gone
}
