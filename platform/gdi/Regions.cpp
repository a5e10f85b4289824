// Regions and clipping.
#include <cstring>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/RegionObject.h"

using platform::DeviceContextOf;
using platform::LookupGdiAs;
using platform::Region;
using platform::RegionObject;

namespace {

HRGN NewRegion(Region region) {
    return static_cast<HRGN>(platform::InsertGdiObject(std::make_shared<RegionObject>(std::move(region))));
}

// Callers test the result for null before using it. The shared pointer they hold keeps the region
// object alive until the call is done.
std::shared_ptr<RegionObject> RegionOf(HRGN handle) { return LookupGdiAs<RegionObject>(handle); }

// The whole device area of a device context, in device coordinates.
Region DeviceArea(platform::DeviceContext& dc) {
    // IntersectClipRect and ExcludeClipRect start from this area when no clip is set, because an
    // unset clip has no region to combine with.
    const SIZE size = dc.DeviceSize();
    return Region(RECT{0, 0, size.cx, size.cy});
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Corners may come in either order, so (30, 0, 10, 20) becomes (10, 0, 30, 20).
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    return NewRegion(Region(RECT{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN ExtCreateRegion(const XFORM* transform, DWORD size, const RGNDATA* data) {
    // Transforms are refused. The size has to cover the header before any header field may be
    // read.
    if (transform || !data || size < sizeof(RGNDATAHEADER)) return nullptr;
    const RGNDATAHEADER& h = data->rdh;
    if (h.dwSize != sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES) return nullptr;
    // Dividing the room left, instead of multiplying the count, keeps a huge nCount from
    // overflowing. With a 32-byte header and 16-byte rectangles, a size of 64 admits at most (64 -
    // 32) / 16 = 2.
    if (h.nCount > (size - sizeof(RGNDATAHEADER)) / sizeof(RECT)) return nullptr;
    std::vector<RECT> rects(h.nCount);
    if (h.nCount) std::memcpy(rects.data(), data->Buffer, h.nCount * sizeof(RECT));
    return NewRegion(Region::FromRects(rects.data(), rects.size()));
}

DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data) {
    auto object = RegionOf(region);
    if (!object) return 0;
    const std::vector<RECT> rects = object->Get().Rects();
    const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    // A null buffer asks for the size: two rectangles need 32 + 2 * 16 = 64 bytes. A buffer that
    // is too small gets 0 and is left untouched.
    if (!data) return needed;
    if (size < needed) return 0;
    data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
                 static_cast<DWORD>(rects.size() * sizeof(RECT)), object->Get().Bounds()};
    if (!rects.empty()) std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return needed;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto object = RegionOf(region);
    if (!object) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Only the contents are replaced, so the handle stays valid and everyone holding it sees the
    // new rectangle.
    object->Get() = Region(RECT{left, top, right, bottom});
    return TRUE;
}

// The destination must already be a region, and its old contents are overwritten. RGN_COPY is
// settled before src2 is looked up, so src2 may be null for that mode alone.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    auto target = RegionOf(dst);
    auto a = RegionOf(src1);
    if (!target || !a) return ERROR;
    if (mode == RGN_COPY) {
        target->Get() = Region(a->Get());
        return target->Get().Kind();
    }
    auto b = RegionOf(src2);
    if (!b || mode < RGN_AND || mode > RGN_DIFF) return ERROR;
    // Rows gathered top to bottom into one region grow it in place.
    if (target == a && target != b && mode == RGN_OR && target->Get().AppendBelow(b->Get())) return target->Get().Kind();
    // Also reached when AppendBelow refused, which leaves the target unchanged. Combine builds a
    // separate result before the assignment, so dst may be the same region as src1 or src2.
    target->Get() = Region::Combine(a->Get(), b->Get(), mode);
    return target->Get().Kind();
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto object = RegionOf(region);
    if (!object) return ERROR;
    object->Get().Offset(dx, dy);
    return object->Get().Kind();
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto object = RegionOf(region);
    return object && object->Get().Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    auto object = RegionOf(region);
    return object && rect && object->Get().Intersects(*rect) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = RegionOf(a);
    auto rb = RegionOf(b);
    // ERROR is 0, the same value as FALSE, so a bad handle reads as "not equal".
    if (!ra || !rb) return ERROR;
    return ra->Get() == rb->Get() ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, LPRECT rect) {
    auto object = RegionOf(region);
    if (!object || !rect) return ERROR;
    *rect = object->Get().Bounds();
    return object->Get().Kind();
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
    auto dc = DeviceContextOf(hdc);
    auto object = RegionOf(region);
    auto b = LookupGdiAs<platform::BrushObject>(brush);
    if (!dc || !object || !b) return FALSE;
    // With a null brush or no surface there is nothing to paint, and that counts as success.
    if (b->IsNull() || !dc->Target()) return TRUE;
    // Region coordinates are logical here, as for the other drawing calls.
    Region r = object->Get();
    // Only the device position of the logical origin is used, so the mapping is applied as a plain
    // shift. It moves the local copy, and the region object keeps its coordinates.
    const POINT origin = dc->ToDevice(0, 0);
    r.Offset(origin.x, origin.y);
    dc->FillRegion(r, b->Brush().lbColor, false);
    return TRUE;
}

int SelectClipRgn(HDC hdc, HRGN region) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return ERROR;
    // A null region removes the clip altogether, which differs from selecting an empty region,
    // where nothing can be drawn.
    if (!region) {
        dc->SetClip(std::nullopt);
        return SIMPLEREGION;
    }
    auto object = RegionOf(region);
    if (!object) return ERROR;
    // The coordinates are passed on unconverted, so they count as device coordinates, unlike those
    // in FillRgn.
    dc->SetClip(object->Get());
    return object->Get().Kind();
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !rect) return ERROR;
    const Region& drawable = dc->DrawableRegion();
    RECT r = drawable.Bounds();
    // The bounds are in device coordinates, and callers expect logical ones, so both corners are
    // mapped back.
    const POINT a = dc->ToLogical(r.left, r.top);
    const POINT b = dc->ToLogical(r.right, r.bottom);
    *rect = {a.x, a.y, b.x, b.y};
    return drawable.Kind();
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return ERROR;
    const POINT a = dc->ToDevice(left, top);
    const POINT b = dc->ToDevice(right, bottom);
    const Region current = dc->St().clip ? *dc->St().clip : DeviceArea(*dc);
    Region clip = Region::Combine(current, Region(RECT{a.x, a.y, b.x, b.y}), RGN_AND);
    // The kind has to be read before the region is moved into the device context.
    const int kind = clip.Kind();
    dc->SetClip(std::move(clip));
    return kind;
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return ERROR;
    const POINT a = dc->ToDevice(left, top);
    const POINT b = dc->ToDevice(right, bottom);
    const Region current = dc->St().clip ? *dc->St().clip : DeviceArea(*dc);
    // Taking (10, 10, 20, 20) in device coordinates out of a 100 by 80 area leaves three bands;
    // the middle one has the spans 0 to 10 and 20 to 100, so the kind is COMPLEXREGION.
    Region clip = Region::Combine(current, Region(RECT{a.x, a.y, b.x, b.y}), RGN_DIFF);
    const int kind = clip.Kind();
    dc->SetClip(std::move(clip));
    return kind;
}
