// A set of pixels kept as horizontal bands, each band a sorted list of disjoint
// spans. Adjacent bands never have equal spans, so equal sets have equal bands.
#pragma once

#include <utility>
#include <vector>

#include "platform/gdi/GdiTypes.h"

namespace platform {

class Region {
public:
    struct Span {
        LONG left;
        LONG right;  // exclusive
        bool operator==(const Span&) const = default;
    };
    struct Band {
        LONG top;
        LONG bottom;  // exclusive
        std::vector<Span> spans;
        bool operator==(const Band&) const = default;
    };

    Region() = default;
    explicit Region(const RECT& rect);
    // The union of the rectangles; empty rectangles are ignored.
    static Region FromRects(const RECT* rects, std::size_t count);

    bool IsEmpty() const { return m_bands.empty(); }
    RECT Bounds() const;
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Kind() const;
    bool Contains(LONG x, LONG y) const;
    bool Intersects(const RECT& rect) const;
    void Offset(LONG dx, LONG dy);
    std::vector<RECT> Rects() const;
    const std::vector<Band>& Bands() const { return m_bands; }
    // The band holding row y, or null.
    const Band* BandAt(LONG y) const;

    // Adds `lower` in place when it lies wholly below this region (or either is empty);
    // false, and nothing changed, otherwise.
    bool AppendBelow(const Region& lower);

    // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF; anything else gives a copy of a.
    static Region Combine(const Region& a, const Region& b, int mode);

    bool operator==(const Region&) const = default;

private:
    void AppendBand(LONG top, LONG bottom, std::vector<Span>&& spans);

    std::vector<Band> m_bands;
};

}  // namespace platform
