/*
 * Represents an area as horizontal bands from top to bottom, each with a list of spans from left
 * to right; bands and spans do not overlap, and right and bottom edges are exclusive. FromRects
 * and Combine cut the plane at every top and bottom edge, work out the spans of each strip and
 * hand them to AppendBand, which drops empty strips and joins equal neighbours. Lookups use binary
 * search and so depend on that order.
 */
#include "platform/gdi/Region.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

using Spans = std::vector<Region::Span>;

// The 1-D boolean operation of two sorted lists of disjoint spans.
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
    // Between two neighbouring edges membership in either list cannot change, so one test per
    // interval is enough. For [0, 10) and [5, 15) the edges are 0, 5, 10, 15: AND keeps [5, 10),
    // XOR keeps [0, 5) and [10, 15).
    std::vector<LONG> edges;
    edges.reserve((a.size() + b.size()) * 2);
    for (const auto& s : a) {
        edges.push_back(s.left);
        edges.push_back(s.right);
    }
    for (const auto& s : b) {
        edges.push_back(s.left);
        edges.push_back(s.right);
    }
    std::sort(edges.begin(), edges.end());
    // Repeated edges would produce intervals of zero width.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    Spans out;
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const LONG x0 = edges[i];
        const LONG x1 = edges[i + 1];
        while (ia < a.size() && a[ia].right <= x0) ++ia;
        while (ib < b.size() && b[ib].right <= x0) ++ib;
        // The loops above have passed every span ending at or before x0, so the current one covers
        // the interval if it has started. The indexes only move forward, which is why both lists
        // must be sorted.
        const bool inA = ia < a.size() && a[ia].left <= x0;
        const bool inB = ib < b.size() && b[ib].left <= x0;
        bool in = false;
        switch (mode) {
            case RGN_AND: in = inA && inB; break;
            case RGN_OR: in = inA || inB; break;
            case RGN_XOR: in = inA != inB; break;
            case RGN_DIFF: in = inA && !inB; break;
            default: in = inA; break;
        }
        if (!in) continue;
        // Joins intervals that touch, so OR of the example gives the single span [0, 15) instead
        // of three.
        if (!out.empty() && out.back().right == x0) {
            out.back().right = x1;
        } else {
            out.push_back({x0, x1});
        }
    }
    return out;
}

}  // namespace

Region::Region(const RECT& rect) {
    // An empty or inverted rectangle gives an empty region with no band.
    if (rect.left < rect.right && rect.top < rect.bottom) {
        m_bands.push_back({rect.top, rect.bottom, {{rect.left, rect.right}}});
    }
}

// Sweeps downwards over the rectangles, which may overlap and come in any order; `active` holds
// those crossing the current strip. Empty ones are left out first.
Region Region::FromRects(const RECT* rects, std::size_t count) {
    std::vector<RECT> valid;
    valid.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (rects[i].left < rects[i].right && rects[i].top < rects[i].bottom) valid.push_back(rects[i]);
    }
    std::sort(valid.begin(), valid.end(), [](const RECT& l, const RECT& r) { return l.top < r.top; });
    std::vector<LONG> ys;
    ys.reserve(valid.size() * 2);
    for (const auto& r : valid) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region result;
    // These point into `valid`, which must not grow or be reordered from here on.
    std::vector<const RECT*> active;
    std::size_t next = 0;
    std::vector<Span> spans;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG y0 = ys[i];
        const LONG y1 = ys[i + 1];
        // Bottom edges are exclusive, so a rectangle ending at y0 has no part in this strip.
        std::erase_if(active, [y0](const RECT* r) { return r->bottom <= y0; });
        while (next < valid.size() && valid[next].top <= y0) active.push_back(&valid[next++]);
        if (active.empty()) continue;
        spans.clear();
        for (const RECT* r : active) spans.push_back({r->left, r->right});
        std::sort(spans.begin(), spans.end(), [](const Span& l, const Span& r) { return l.left < r.left; });
        std::vector<Span> merged;
        for (const auto& s : spans) {
            // Touching spans are joined as well as overlapping ones: [0, 5) and [5, 9) become [0,
            // 9). The maximum is needed for a span lying inside the previous one.
            if (!merged.empty() && s.left <= merged.back().right) {
                merged.back().right = std::max(merged.back().right, s.right);
            } else {
                merged.push_back(s);
            }
        }
        result.AppendBand(y0, y1, std::move(merged));
    }
    return result;
}

// Callers must add bands from top to bottom with sorted, separate spans; neither is checked here.
void Region::AppendBand(LONG top, LONG bottom, std::vector<Span>&& spans) {
    if (spans.empty() || top >= bottom) return;
    // Rows 0 to 10 and 10 to 20 with equal spans become one band 0 to 20. Without this a plain
    // rectangle could end up in several bands and Kind would call it complex.
    if (!m_bands.empty() && m_bands.back().bottom == top && m_bands.back().spans == spans) {
        m_bands.back().bottom = bottom;
        return;
    }
    m_bands.push_back({top, bottom, std::move(spans)});
}

RECT Region::Bounds() const {
    if (m_bands.empty()) return {0, 0, 0, 0};
    // Starts inside out so that the first band sets both sides. As spans are sorted, only the
    // first left and last right of each band matter.
    RECT r{INT32_MAX, m_bands.front().top, INT32_MIN, m_bands.back().bottom};
    for (const auto& band : m_bands) {
        r.left = std::min(r.left, band.spans.front().left);
        r.right = std::max(r.right, band.spans.back().right);
    }
    return r;
}

int Region::Kind() const {
    if (m_bands.empty()) return NULLREGION;
    return m_bands.size() == 1 && m_bands.front().spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

const Region::Band* Region::BandAt(LONG y) const {
    // Finds the first band ending below y, which may still start below it too. With bands 0 to 10
    // and 20 to 30, y 10 finds the second, and its top of 20 shows that y lies in the gap.
    auto it = std::upper_bound(m_bands.begin(), m_bands.end(), y,
                               [](LONG value, const Band& band) { return value < band.bottom; });
    if (it == m_bands.end() || it->top > y) return nullptr;
    return &*it;
}

bool Region::Contains(LONG x, LONG y) const {
    const Band* band = BandAt(y);
    if (!band) return false;
    // The same search as in BandAt, along x.
    auto it = std::upper_bound(band->spans.begin(), band->spans.end(), x,
                               [](LONG value, const Span& span) { return value < span.right; });
    return it != band->spans.end() && it->left <= x;
}

bool Region::Intersects(const RECT& rect) const {
    return !Combine(*this, Region(rect), RGN_AND).IsEmpty();
}

// Moving everything by the same amount keeps the order and the gaps, so the bands need no
// rebuilding.
void Region::Offset(LONG dx, LONG dy) {
    for (auto& band : m_bands) {
        band.top += dy;
        band.bottom += dy;
        for (auto& span : band.spans) {
            span.left += dx;
            span.right += dx;
        }
    }
}

// Gives one rectangle per span, in order from top to bottom and left to right, none overlapping.
std::vector<RECT> Region::Rects() const {
    std::vector<RECT> rects;
    for (const auto& band : m_bands) {
        for (const auto& span : band.spans) rects.push_back({span.left, band.top, span.right, band.bottom});
    }
    return rects;
}

// Extends this region in place, without the copy that Combine makes. If `lower` starts above the
// present bottom it returns false and changes nothing, leaving the caller to use Combine.
bool Region::AppendBelow(const Region& lower) {
    if (lower.IsEmpty()) return true;
    if (!IsEmpty() && m_bands.back().bottom > lower.m_bands.front().top) return false;
    // AppendBand takes over the spans it is given, so it gets a copy and `lower` stays intact.
    for (const Band& band : lower.m_bands) AppendBand(band.top, band.bottom, std::vector<Span>(band.spans));
    return true;
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
    // An unknown mode returns the first region unchanged.
    if (mode != RGN_AND && mode != RGN_OR && mode != RGN_XOR && mode != RGN_DIFF) return a;
    // Union of regions lying one above the other (as when rows are gathered top to bottom):
    // the bands are simply laid after each other.
    if (mode == RGN_OR || mode == RGN_XOR) {
        // These tests must come before the comparison below, which reads the first and last bands.
        // XOR can share the shortcut because without overlap it equals the union.
        if (a.IsEmpty()) return b;
        if (b.IsEmpty()) return a;
        const Region* upper = nullptr;
        const Region* lower = nullptr;
        // Bottom edges are exclusive, so equality means touching, not overlapping.
        if (a.m_bands.back().bottom <= b.m_bands.front().top) {
            upper = &a;
            lower = &b;
        } else if (b.m_bands.back().bottom <= a.m_bands.front().top) {
            upper = &b;
            lower = &a;
        }
        if (upper) {
            Region result = *upper;
            for (const Band& band : lower->m_bands) result.AppendBand(band.top, band.bottom, std::vector<Span>(band.spans));
            return result;
        }
    }
    std::vector<LONG> ys;
    for (const auto& band : a.m_bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    for (const auto& band : b.m_bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    // Stands in for a region that has no band in the strip, so that the references below always
    // have a list to bind to.
    static const Spans kNone;
    Region result;
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG y0 = ys[i];
        while (ia < a.m_bands.size() && a.m_bands[ia].bottom <= y0) ++ia;
        while (ib < b.m_bands.size() && b.m_bands[ib].bottom <= y0) ++ib;
        const Spans& sa = ia < a.m_bands.size() && a.m_bands[ia].top <= y0 ? a.m_bands[ia].spans : kNone;
        const Spans& sb = ib < b.m_bands.size() && b.m_bands[ib].top <= y0 ? b.m_bands[ib].spans : kNone;
        // For rows 0 to 10 less rows 5 to 15 the strips are 0-5, 5-10 and 10-15: the first keeps
        // its spans, the second has b's removed, and the last comes out empty and is dropped by
        // AppendBand.
        result.AppendBand(y0, ys[i + 1], CombineSpans(sa, sb, mode));
    }
    return result;
}

}  // namespace platform
