/*
 * Keeps a stack of drawing states over a target surface and turns fills into clipped pixel writes.
 * Selecting, saving and restoring work on the top state, which holds shared pointers beside the
 * handles. Changing the target, clip or visible part through these methods drops the cached
 * drawable region, and the next DrawableRegion call rebuilds it in device coordinates. Fills pass
 * through ForEachSpan, which cuts each row to that region, moves it to surface coordinates and,
 * for a window context, records the bounds written for TouchedArea.
 */
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/Raster.h"

namespace platform {
namespace {

// Puts the handle and its object into the state's slot for their kind; the handle they
// replace is returned.
template <class T>
HGDIOBJ Replace(HGDIOBJ& slot, std::shared_ptr<T>& held, HGDIOBJ handle, std::shared_ptr<T> object) {
    const HGDIOBJ previous = slot;
    slot = handle;
    held = std::move(object);
    return previous;
}

}  // namespace

DeviceContext::DeviceContext() : m_memory(true) {
    // St() is the back of this vector, so a state must exist before anything is selected. Restore
    // never removes this first one.
    m_states.emplace_back();
    SelectDefaults();
}

DeviceContext::DeviceContext(std::shared_ptr<Surface> surface, POINT origin, Region visible)
    : m_memory(false), m_surface(std::move(surface)), m_origin(origin), m_visible(std::move(visible)) {
    m_states.emplace_back();
    SelectDefaults();
}

void DeviceContext::SelectDefaults() {
    if (m_memory) Select(DefaultBitmapHandle());
    Select(StockObjectHandle(BLACK_PEN));
    Select(StockObjectHandle(WHITE_BRUSH));
    Select(StockObjectHandle(SYSTEM_FONT));
    Select(StockObjectHandle(DEFAULT_PALETTE));
}

int DeviceContext::Save() {
    // The copy leaves the current settings in force. The first save returns 1, and Restore(1) then
    // cuts the stack back to one state, the one from before the save.
    m_states.push_back(m_states.back());
    return static_cast<int>(m_states.size()) - 1;
}

bool DeviceContext::Restore(int level) {
    const int depth = static_cast<int>(m_states.size()) - 1;
    if (level < 0) level = depth + level;
    if (level < 1 || level > depth) return false;
    // Keeps the dropped state's bitmap alive across the resize, so the comparison below is between
    // two live objects.
    const std::shared_ptr<BitmapObject> bitmap = St().bitmapObject;
    m_states.resize(static_cast<std::size_t>(level));
    // m_surface is not part of the state, so it has to follow when the restored state has another
    // bitmap.
    if (m_memory && St().bitmapObject != bitmap) m_surface = St().bitmapObject->GetSurface();
    Invalidate();
    return true;
}

// Null means that nothing was selected: an unknown handle, an unsupported kind, or a bitmap that
// has no surface or is offered to a window context. It is also the result when the slot was empty,
// as during construction.
HGDIOBJ DeviceContext::Select(HGDIOBJ handle) {
    std::shared_ptr<GdiObject> object = LookupGdiObject(handle);
    if (!object) return nullptr;
    State& s = St();
    HGDIOBJ previous = nullptr;
    if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(object)) {
        if (!m_memory || !bitmap->GetSurface()) return nullptr;
        previous = Replace(s.bitmap, s.bitmapObject, handle, std::move(bitmap));
        m_surface = s.bitmapObject->GetSurface();
        Invalidate();
    } else if (auto pen = std::dynamic_pointer_cast<PenObject>(object)) {
        previous = Replace(s.pen, s.penObject, handle, std::move(pen));
    } else if (auto brush = std::dynamic_pointer_cast<BrushObject>(object)) {
        previous = Replace(s.brush, s.brushObject, handle, std::move(brush));
    } else if (auto font = std::dynamic_pointer_cast<FontObject>(object)) {
        previous = Replace(s.font, s.fontObject, handle, std::move(font));
    } else if (auto palette = std::dynamic_pointer_cast<PaletteObject>(object)) {
        previous = Replace(s.palette, s.paletteObject, handle, std::move(palette));
    } else {
        return nullptr;
    }
    return previous;
}

void DeviceContext::SetClip(std::optional<Region> clip) {
    St().clip = std::move(clip);
    Invalidate();
}

SIZE DeviceContext::DeviceSize() const {
    if (!m_surface) return {0, 0};
    if (m_memory) return {m_surface->Width(), m_surface->Height()};
    if (m_visible) {
        // Takes the far edges, measured from the device origin, not the width and height: bounds
        // of {5, 5, 100, 80} give 100 x 80.
        const RECT r = m_visible->Bounds();
        return {r.right, r.bottom};
    }
    return {m_surface->Width() - m_origin.x, m_surface->Height() - m_origin.y};
}

const Region& DeviceContext::DrawableRegion() {
    if (m_drawableValid) return m_drawable;
    m_drawableValid = true;
    m_drawable = Region();
    if (!m_surface) return m_drawable;
    // The whole surface in device coordinates. With an origin of (10, 20), a 100 x 50 surface
    // becomes {-10, -20, 90, 30}.
    m_drawable = Region(RECT{-m_origin.x, -m_origin.y, m_surface->Width() - m_origin.x, m_surface->Height() - m_origin.y});
    if (m_visible) m_drawable = Region::Combine(m_drawable, *m_visible, RGN_AND);
    if (St().clip) m_drawable = Region::Combine(m_drawable, *St().clip, RGN_AND);
    if (!m_memory && !m_drawable.IsEmpty()) {
        // Collected in surface coordinates on each rebuild, because the clip or visible part may
        // change between two drawing calls.
        Region touched = m_drawable;
        touched.Offset(m_origin.x, m_origin.y);
        m_touched = Region::Combine(m_touched, touched, RGN_OR);
    }
    return m_drawable;
}

Region DeviceContext::TouchedArea() const {
    if (m_touchedBounds.right <= m_touchedBounds.left) return Region();
    // Neither part is enough alone: m_touched includes areas that were drawable but never written,
    // and the bounds include the gaps between separate regions.
    return Region::Combine(m_touched, Region(m_touchedBounds), RGN_AND);
}

void DeviceContext::FillSpanRop2(LONG y, LONG x0, LONG x1, COLORREF color) {
    const int rop = St().rop2;
    const std::uint32_t pen = PixelFromColor(color);
    // Needs a target surface, as does FillSpanCopy; FillRegion checks for one before calling
    // either.
    Surface& surface = *m_surface;
    ForEachSpan(y, x0, x1, [&](int sx, int sy, int n) {
        for (int i = 0; i < n; ++i) surface.Set(sx + i, sy, Rop2(rop, pen, surface.Get(sx + i, sy)));
    });
}

void DeviceContext::FillSpanCopy(LONG y, LONG x0, LONG x1, COLORREF color) {
    const std::uint32_t pixel = PixelFromColor(color);
    Surface& surface = *m_surface;
    ForEachSpan(y, x0, x1, [&](int sx, int sy, int n) {
        for (int i = 0; i < n; ++i) surface.Set(sx + i, sy, pixel);
    });
}

void DeviceContext::FillRegion(const Region& region, COLORREF color, bool useRop2) {
    if (!m_surface) return;
    for (const auto& band : region.Bands()) {
        for (LONG y = band.top; y < band.bottom; ++y) {
            // The region may reach outside the target, since the span functions clip every row.
            for (const auto& span : band.spans) {
                if (useRop2) {
                    FillSpanRop2(y, span.left, span.right, color);
                } else {
                    FillSpanCopy(y, span.left, span.right, color);
                }
            }
        }
    }
}

std::optional<COLORREF> DeviceContext::PenColor() const {
    const State& s = St();
    if (!s.penObject || s.penObject->Style() == PS_NULL) return std::nullopt;
    // The stock DC pen has no colour of its own here: the state supplies it, so it is recognised
    // by handle. BrushColor does the same for the DC brush.
    if (s.pen == StockObjectHandle(DC_PEN)) return s.dcPenColor;
    return s.penObject->Pen().lopnColor;
}

int DeviceContext::PenStyle() const { return St().penObject ? St().penObject->Style() : PS_NULL; }

int DeviceContext::PenWidth() const {
    // A stored width of 0 is reported as 1.
    return St().penObject ? std::max<LONG>(1, St().penObject->Pen().lopnWidth.x) : 1;
}

std::optional<COLORREF> DeviceContext::BrushColor() const {
    const State& s = St();
    if (!s.brushObject || s.brushObject->IsNull()) return std::nullopt;
    if (s.brush == StockObjectHandle(DC_BRUSH)) return s.dcBrushColor;
    return s.brushObject->Brush().lbColor;
}

// Needs a font in the current state, which SelectDefaults provides. Do not keep the reference
// across Select or Restore, as they may release the font object.
const Font& DeviceContext::CurrentFont() const { return St().fontObject->Get(); }

std::shared_ptr<DeviceContext> DeviceContextOf(HDC hdc) { return LookupGdiAs<DeviceContext>(hdc); }

HDC InsertDeviceContext(std::shared_ptr<DeviceContext> dc) { return static_cast<HDC>(InsertGdiObject(std::move(dc))); }

}  // namespace platform
