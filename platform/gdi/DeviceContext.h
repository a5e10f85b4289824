// A device context: drawing state (selected objects, modes, colours, origins, clip
// region) over a target surface. A memory device context draws into the bitmap
// selected into it; the window layer makes device contexts over the surfaces it owns,
// with an origin on that surface and the visible part of the window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/BitmapObject.h"
#include "platform/gdi/BrushObject.h"
#include "platform/gdi/FontObject.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/PaletteObject.h"
#include "platform/gdi/PenObject.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"

namespace platform {

class DeviceContext : public GdiObject {
public:
    struct State {
        HGDIOBJ bitmap = nullptr;
        HGDIOBJ pen = nullptr;
        HGDIOBJ brush = nullptr;
        HGDIOBJ font = nullptr;
        HGDIOBJ palette = nullptr;
        std::shared_ptr<BitmapObject> bitmapObject;
        std::shared_ptr<PenObject> penObject;
        std::shared_ptr<BrushObject> brushObject;
        std::shared_ptr<FontObject> fontObject;
        std::shared_ptr<PaletteObject> paletteObject;
        int rop2 = R2_COPYPEN;
        int bkMode = OPAQUE;
        COLORREF bkColor = RGB(255, 255, 255);
        COLORREF textColor = RGB(0, 0, 0);
        COLORREF dcBrushColor = RGB(255, 255, 255);
        COLORREF dcPenColor = RGB(0, 0, 0);
        int stretchMode = BLACKONWHITE;
        UINT textAlign = TA_TOP | TA_LEFT;
        POINT viewportOrg{0, 0};
        POINT windowOrg{0, 0};
        POINT position{0, 0};
        std::optional<Region> clip;  // device coordinates
    };

    // A memory device context with the default 1 x 1 bitmap selected.
    DeviceContext();
    // A device context over a surface owned by the window layer.
    DeviceContext(std::shared_ptr<Surface> surface, POINT origin, Region visible);

    UINT Kind() const override { return m_memory ? OBJ_MEMDC : OBJ_DC; }
    bool IsMemory() const { return m_memory; }

    State& St() { return m_states.back(); }
    const State& St() const { return m_states.back(); }
    int Save();
    bool Restore(int level);

    // Selects a bitmap, pen, brush, font or palette; returns the previous one of that kind.
    HGDIOBJ Select(HGDIOBJ handle);

    const std::shared_ptr<Surface>& Target() const { return m_surface; }
    // For the window layer: the part of a window device context that may be drawn on changed.
    void SetVisibleRegion(Region visible) {
        m_visible = std::move(visible);
        Invalidate();
    }
    POINT SurfaceOrigin() const { return m_origin; }
    void SetClip(std::optional<Region> clip);
    // Everything a drawing call may touch, in device coordinates.
    const Region& DrawableRegion();
    // A window device context: the part of its surface (surface coordinates) that drawing
    // changed since it was made: the bounds of the pixels written, within the drawable
    // regions it had (so a paint of two small update rectangles far apart is those two).
    Region TouchedArea() const;
    // The device size (the selected bitmap, or the window layer's surface area).
    SIZE DeviceSize() const;

    POINT ToDevice(LONG x, LONG y) const {
        const State& s = St();
        return {x - s.windowOrg.x + s.viewportOrg.x, y - s.windowOrg.y + s.viewportOrg.y};
    }
    POINT ToLogical(LONG x, LONG y) const {
        const State& s = St();
        return {x + s.windowOrg.x - s.viewportOrg.x, y + s.windowOrg.y - s.viewportOrg.y};
    }

    // Calls fn(surfaceX, surfaceY, count) for each drawable piece of device row y in [x0, x1).
    template <typename F>
    void ForEachSpan(LONG y, LONG x0, LONG x1, F&& fn) {
        const Region::Band* band = DrawableRegion().BandAt(y);
        if (!band) return;
        for (const auto& span : band->spans) {
            const LONG a = std::max(x0, span.left);
            const LONG b = std::min(x1, span.right);
            if (a >= b) continue;
            if (!m_memory) Touch(a + m_origin.x, y + m_origin.y, b + m_origin.x);
            fn(static_cast<int>(a + m_origin.x), static_cast<int>(y + m_origin.y), static_cast<int>(b - a));
        }
    }

    // Applies the binary raster operation of the state with `color` to [x0, x1) of row y (device).
    void FillSpanRop2(LONG y, LONG x0, LONG x1, COLORREF color);
    // Sets [x0, x1) of row y to `color`, ignoring the binary raster operation (brush fills).
    void FillSpanCopy(LONG y, LONG x0, LONG x1, COLORREF color);
    void FillRegion(const Region& region, COLORREF color, bool useRop2);

    // Colours of the selected pen and brush; nullopt for the null ones.
    std::optional<COLORREF> PenColor() const;
    int PenStyle() const;
    int PenWidth() const;
    std::optional<COLORREF> BrushColor() const;
    const Font& CurrentFont() const;

private:
    void SelectDefaults();
    void Invalidate() { m_drawableValid = false; }
    // Row y of the surface was written from x0 to x1 (exclusive).
    void Touch(LONG x0, LONG y, LONG x1) {
        if (m_touchedBounds.right <= m_touchedBounds.left) {
            m_touchedBounds = RECT{x0, y, x1, y + 1};
            return;
        }
        m_touchedBounds.left = std::min(m_touchedBounds.left, x0);
        m_touchedBounds.right = std::max(m_touchedBounds.right, x1);
        m_touchedBounds.top = std::min(m_touchedBounds.top, y);
        m_touchedBounds.bottom = std::max(m_touchedBounds.bottom, y + 1);
    }

    bool m_memory;
    std::shared_ptr<Surface> m_surface;
    POINT m_origin{0, 0};
    std::optional<Region> m_visible;  // window layer's visible part, device coordinates
    std::vector<State> m_states;
    Region m_drawable;
    bool m_drawableValid = false;
    Region m_touched;          // surface coordinates: every drawable region it had
    RECT m_touchedBounds{};    // surface coordinates: the pixels written
};

// The device context behind a handle, or null.
std::shared_ptr<DeviceContext> DeviceContextOf(HDC hdc);
// Makes a handle for a device context the window layer built; DeleteDC or ReleaseDC drops it.
HDC InsertDeviceContext(std::shared_ptr<DeviceContext> dc);

}  // namespace platform
