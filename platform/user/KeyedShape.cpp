/*
 * Builds the region of a surface's solid pixels, judged either by non-zero alpha or by differing
 * from a key colour. Solid scans one rectangle into one-row runs. Update keeps the last region
 * with the surface, size, key and mode behind it, and rescans everything unless Knows returns true
 * and an area is given.
 */
#include "platform/user/KeyedShape.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

Region KeyedShape::Solid(const Surface& pixels, std::uint32_t key, bool perPixel, const RECT& area) {
    // Clamping keeps the row reads inside the surface; an area wholly outside it yields no runs.
    const LONG left = std::max<LONG>(0, area.left);
    const LONG top = std::max<LONG>(0, area.top);
    const LONG right = std::min<LONG>(pixels.Width(), area.right);
    const LONG bottom = std::min<LONG>(pixels.Height(), area.bottom);
    std::vector<RECT> runs;
    const bool words = pixels.BitsPerPixel() == 32;
    for (LONG y = top; y < bottom; ++y) {
        const BYTE* row = pixels.Row(static_cast<int>(y));
        LONG start = -1;
        // x goes one past the last column, where solid stays false, so a run touching the edge
        // still closes: with right = 4 and columns 2 and 3 solid, x = 4 pushes {2, y, 4, y + 1}.
        for (LONG x = left; x <= right; ++x) {
            bool solid = false;
            if (x < right) {
                std::uint32_t p = 0;
                if (words)
                    std::memcpy(&p, row + static_cast<std::size_t>(x) * 4, sizeof p);  // B, G, R, A: 0xAARRGGBB
                else
                    p = pixels.Get(static_cast<int>(x), static_cast<int>(y));
                // Only the pixel is masked, so key must have a zero top byte to match anything.
                solid = perPixel ? (p >> 24) != 0 : (p & 0xFFFFFFu) != key;
            }
            if (solid && start < 0) start = x;
            if (!solid && start >= 0) {
                runs.push_back(RECT{start, y, x, y + 1});
                start = -1;
            }
        }
    }
    return Region::FromRects(runs.data(), runs.size());
}

const Region& KeyedShape::Update(const std::shared_ptr<Surface>& pixels, std::uint32_t key, bool perPixel,
                                 const Region* area, bool& changed) {
    const RECT whole{0, 0, pixels->Width(), pixels->Height()};
    const bool known = Knows(pixels, key, perPixel);
    if (!known || area == nullptr) {
        Region solid = Solid(*pixels, key, perPixel, whole);
        m_scanned += static_cast<std::uint64_t>(whole.right) * static_cast<std::uint64_t>(whole.bottom);
        // New inputs count as a change even when the resulting region is equal.
        changed = !known || !(solid == m_solid);
        m_solid = std::move(solid);
        m_surface = pixels;
        m_width = pixels->Width();
        m_height = pixels->Height();
        m_key = key;
        m_perPixel = perPixel;
        return m_solid;
    }
    // Only the changed rectangles are read; outside them the solid pixels stay as they were.
    const Region within = Region::Combine(*area, Region(whole), RGN_AND);
    std::vector<RECT> runs;
    for (const RECT& r : within.Rects()) {
        for (const RECT& run : Solid(*pixels, key, perPixel, r).Rects()) runs.push_back(run);
        m_scanned += static_cast<std::uint64_t>(r.right - r.left) * static_cast<std::uint64_t>(r.bottom - r.top);
    }
    const Region now = Region::FromRects(runs.data(), runs.size());
    // Both sides of the comparison are limited to the rescanned area.
    const Region before = Region::Combine(m_solid, within, RGN_AND);
    changed = !(now == before);
    // The old part is cut out first, since a union alone would keep pixels that are no longer
    // solid.
    if (changed) m_solid = Region::Combine(Region::Combine(m_solid, within, RGN_DIFF), now, RGN_OR);
    return m_solid;
}

}  // namespace platform
