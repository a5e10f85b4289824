// The shape of a colour-keyed layered window (or of a per-pixel alpha one): the pixels of its
// surface that are not of the key colour (of alpha above 0). It is kept between paints, so a
// paint reads only the pixels it changed and the shape is new only when those pixels cut it
// otherwise. Internal to the window area; the caller serialises the calls (the window lock).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"

namespace platform {

class KeyedShape {
public:
    // The solid pixels of `pixels` after its pixels changed within `area` (window
    // coordinates; null: anywhere). Only `area` is read while the surface, its size, the
    // key and the kind are those of the last call; everything otherwise. `changed` tells
    // whether the solid pixels differ from those the last call answered (true on the first).
    // `key` is a surface pixel's colour bits (0x00RRGGBB).
    const Region& Update(const std::shared_ptr<Surface>& pixels, std::uint32_t key, bool perPixel, const Region* area,
                         bool& changed);
    // Forgets the pixels read: the next update reads them all.
    void Reset() { m_surface.reset(); }
    // Pixels read so far.
    std::uint64_t ScannedPixels() const { return m_scanned; }
    // Whether an update with these would read only its area: the pixels of that surface, its
    // size, key and kind were read before.
    bool Knows(const std::shared_ptr<Surface>& pixels, std::uint32_t key, bool perPixel) const {
        return m_surface.lock() == pixels && pixels && m_width == pixels->Width() && m_height == pixels->Height() &&
               m_key == key && m_perPixel == perPixel;
    }
    // Whether the solid pixels answered last describe a window of that size and key.
    bool Describes(int width, int height, std::uint32_t key) const {
        return !m_surface.expired() && m_width == width && m_height == height && m_key == key && !m_perPixel;
    }
    // The solid pixels answered last.
    const Region& Shape() const { return m_solid; }

    // The solid pixels of `pixels` within `area`, as rows of runs.
    static Region Solid(const Surface& pixels, std::uint32_t key, bool perPixel, const RECT& area);

private:
    std::weak_ptr<Surface> m_surface;  // expired: nothing read yet
    int m_width = 0;
    int m_height = 0;
    std::uint32_t m_key = 0;
    bool m_perPixel = false;
    Region m_solid;
    std::uint64_t m_scanned = 0;
};

}  // namespace platform
