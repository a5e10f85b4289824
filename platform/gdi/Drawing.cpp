// Lines and shapes with the selected pen and brush and the binary raster operation.
#include <cmath>
#include <utility>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"

using platform::DeviceContext;
using platform::DeviceContextOf;
using platform::Region;

namespace {

// On and off lengths of the cosmetic pen styles, in pixels.
const std::vector<int>& DashPattern(int style) {
    // Entries alternate between on and off lengths, so PS_DASH is 18 pixels drawn and then a gap
    // of 6. The lists have even lengths, which keeps even indexes "on" after Plot wraps round; the
    // empty list means an unbroken line.
    static const std::vector<int> solid;
    static const std::vector<int> dash{18, 6};
    static const std::vector<int> dot{3, 3};
    static const std::vector<int> dashDot{9, 6, 3, 6};
    static const std::vector<int> dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
        case PS_DASH: return dash;
        case PS_DOT: return dot;
        case PS_DASHDOT: return dashDot;
        case PS_DASHDOTDOT: return dashDotDot;
        default: return solid;
    }
}

// Draws pen lines; the dash pattern runs on across the segments of one call.
class LineDrawer {
public:
    // Colour, pattern and width are read once here, so a drawer keeps the pen it was built with.
    // Only PS_SOLID and PS_INSIDEFRAME use the pen's width; other styles are drawn one pixel wide.
    explicit LineDrawer(DeviceContext& dc)
        : m_dc(dc),
          m_color(dc.PenColor()),
          m_pattern(DashPattern(dc.PenStyle())),
          m_width(dc.PenStyle() == PS_SOLID || dc.PenStyle() == PS_INSIDEFRAME ? dc.PenWidth() : 1) {}

    bool Visible() const { return m_color.has_value(); }

    // From a to b in device coordinates, without the end point.
    void Segment(POINT a, POINT b) {
        if (!m_color) return;
        LONG dx = std::abs(b.x - a.x);
        LONG dy = -std::abs(b.y - a.y);
        const LONG sx = a.x < b.x ? 1 : -1;
        const LONG sy = a.y < b.y ? 1 : -1;
        // Bresenham's algorithm: err tracks the distance from the true line, and one pass may step
        // along x, y or both. From (0, 0) to (3, 1), dx is 3, dy is -1 and err starts at 2; the
        // pixels plotted are (0, 0), (1, 0) and (2, 1).
        LONG err = dx + dy;
        LONG x = a.x;
        LONG y = a.y;
        // Stopping short of b leaves a shared point to the next segment, so a joint is not plotted
        // twice. A segment whose ends coincide draws nothing.
        while (x != b.x || y != b.y) {
            Plot(x, y);
            const LONG e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }

    // Must follow the last Segment, because a thick pen has painted nothing until now. The squares
    // of neighbouring pixels overlap, and painting them one by one would apply an operation such
    // as XOR several times to the same pixel. Entries in m_thick imply a colour, since Segment
    // returns early without one.
    void Finish() {
        if (!m_thick.empty()) {
            m_dc.FillRegion(Region::FromRects(m_thick.data(), m_thick.size()), *m_color, true);
            m_thick.clear();
        }
    }

private:
    void Plot(LONG x, LONG y) {
        bool on = true;
        if (!m_pattern.empty()) {
            on = m_index % 2 == 0;
            if (++m_step >= m_pattern[m_index]) {
                m_step = 0;
                m_index = (m_index + 1) % m_pattern.size();
            }
        }
        if (m_width > 1) {
            // Right and bottom are exclusive: width 3 covers x - 1 up to x + 2, and width 4 covers
            // x - 2 up to x + 2.
            const LONG half = m_width / 2;
            m_thick.push_back({x - half, y - half, x - half + m_width, y - half + m_width});
            return;
        }
        if (on) {
            m_dc.FillSpanRop2(y, x, x + 1, *m_color);
        } else if (m_dc.St().bkMode == OPAQUE) {
            // The gaps of a styled pen take the background colour.
            m_dc.FillSpanRop2(y, x, x + 1, m_dc.St().bkColor);
        }
    }

    DeviceContext& m_dc;
    std::optional<COLORREF> m_color;
    // Refers to a static list inside DashPattern, so it stays valid for the drawer's whole life.
    const std::vector<int>& m_pattern;
    LONG m_width;
    // The pattern entry in use; m_step counts the pixels already spent on it. Segment resets
    // neither.
    std::size_t m_index = 0;
    int m_step = 0;
    std::vector<RECT> m_thick;
};

// The corners of a logical box in device pixels, top-left first whatever the mapping.
std::pair<POINT, POINT> DeviceCorners(DeviceContext& dc, LONG left, LONG top, LONG right, LONG bottom) {
    POINT a = dc.ToDevice(left, top);
    POINT b = dc.ToDevice(right, bottom);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    return {a, b};
}

// Right and bottom are exclusive, and because DeviceCorners sorts each axis, a rectangle with
// swapped sides is filled too.
void FillRectCopy(DeviceContext& dc, RECT r, COLORREF color) {
    const auto [a, b] = DeviceCorners(dc, r.left, r.top, r.right, r.bottom);
    for (LONG y = a.y; y < b.y; ++y) dc.FillSpanCopy(y, a.x, b.x, color);
}

// An empty result means either a handle that is no brush or a null brush, so a caller that must
// tell them apart looks the handle up itself. The colour of the stock DC_BRUSH lives in the device
// context, not in the brush object.
std::optional<COLORREF> BrushColorOf(DeviceContext& dc, HBRUSH brush) {
    auto object = platform::LookupGdiAs<platform::BrushObject>(brush);
    if (!object || object->IsNull()) return std::nullopt;
    if (brush == platform::StockObjectHandle(DC_BRUSH)) return dc.St().dcBrushColor;
    return object->Brush().lbColor;
}

}  // namespace

int SetROP2(HDC hdc, int rop) {
    auto dc = DeviceContextOf(hdc);
    // 0 can signal failure because the valid codes start at R2_BLACK, which is 1.
    if (!dc || rop < R2_BLACK || rop > R2_WHITE) return 0;
    const int old = dc->St().rop2;
    dc->St().rop2 = rop;
    return old;
}

int GetROP2(HDC hdc) {
    auto dc = DeviceContextOf(hdc);
    return dc ? dc->St().rop2 : 0;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->St().position;
    dc->St().position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return FALSE;
    if (dc->Target()) {
        LineDrawer line(*dc);
        line.Segment(dc->ToDevice(dc->St().position.x, dc->St().position.y), dc->ToDevice(x, y));
        line.Finish();
    }
    // The position is kept in logical units and moves even when there is no target to draw on.
    dc->St().position = {x, y};
    return TRUE;
}

// Neither uses nor moves the current position, unlike LineTo.
BOOL Polyline(HDC hdc, const POINT* points, int count) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !points || count < 2) return FALSE;
    if (!dc->Target()) return TRUE;
    LineDrawer line(*dc);
    for (int i = 1; i < count; ++i) {
        line.Segment(dc->ToDevice(points[i - 1].x, points[i - 1].y), dc->ToDevice(points[i].x, points[i].y));
    }
    line.Finish();
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return FALSE;
    if (!dc->Target()) return TRUE;
    const auto [a, b] = DeviceCorners(*dc, left, top, right, bottom);
    if (b.x - a.x < 1 || b.y - a.y < 1) return TRUE;
    LineDrawer outline(*dc);
    // With a pen the outline takes the outer pixels; without one the filled area is
    // one pixel narrower and lower.
    const LONG inset = outline.Visible() ? 1 : 0;
    if (auto brush = dc->BrushColor()) {
        const LONG x0 = a.x + inset;
        const LONG x1 = b.x - 1;
        for (LONG y = a.y + inset; y < b.y - 1; ++y) dc->FillSpanRop2(y, x0, x1, *brush);
    }
    if (outline.Visible()) {
        const POINT c[] = {{a.x, a.y}, {b.x - 1, a.y}, {b.x - 1, b.y - 1}, {a.x, b.y - 1}};
        // A box one pixel wide or high is filled directly. Tracing it would run along the same
        // pixels there and back: at 1 x 3 the middle pixel would be plotted twice, which an XOR
        // operation cancels, and at 1 x 1 every segment would be empty.
        if (b.x - a.x == 1 || b.y - a.y == 1) {
            for (LONG y = a.y; y < b.y; ++y) dc->FillSpanRop2(y, a.x, b.x, *dc->PenColor());
        } else {
            // The four segments form a closed loop, and as each omits its end point, each corner
            // is plotted once.
            for (int i = 0; i < 4; ++i) outline.Segment(c[i], c[(i + 1) % 4]);
        }
        outline.Finish();
    }
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return FALSE;
    if (!dc->Target()) return TRUE;
    const auto [a, b] = DeviceCorners(*dc, left, top, right, bottom);
    const LONG w = b.x - a.x;
    const LONG h = b.y - a.y;
    if (w < 1 || h < 1) return TRUE;
    // Pixel (x, y) lies inside when its centre lies in the ellipse inscribed in the
    // bounding box; each row of it is one span.
    const double cx = a.x + w / 2.0;
    const double cy = a.y + h / 2.0;
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    std::vector<std::pair<LONG, LONG>> rows(static_cast<std::size_t>(h));
    for (LONG i = 0; i < h; ++i) {
        // For a 4 x 4 box at (0, 0), row 0 has t = -0.75 and half about 1.32, giving the span 1 to
        // 3 (end exclusive); row 1 has t = -0.25 and half about 1.94, giving 0 to 4. The tiny 1e-9
        // keeps a centre lying on the curve inside despite rounding.
        const double t = (a.y + i + 0.5 - cy) / ry;
        const double half = rx * std::sqrt(std::max(0.0, 1.0 - t * t)) + 1e-9;
        rows[i] = {static_cast<LONG>(std::ceil(cx - half - 0.5)), static_cast<LONG>(std::floor(cx + half - 0.5)) + 1};
    }
    const auto pen = dc->PenColor();
    const auto brush = dc->BrushColor();
    for (LONG i = 0; i < h; ++i) {
        const auto [x0, x1] = rows[i];
        // Near the tip of a narrow ellipse a row may contain no pixel centre at all.
        if (x0 >= x1) continue;
        if (!pen) {
            if (brush) dc->FillSpanRop2(a.y + i, x0, x1, *brush);
            continue;
        }
        // The interior is what lies inside the rows above and below and off this row's ends.
        LONG in0 = x0 + 1;
        LONG in1 = x1 - 1;
        // A pixel with an outside neighbour above or below belongs to the outline, so the interior
        // is cut to both adjacent spans. In the 4 x 4 case row 1 keeps 1 to 3, while row 0 has no
        // row above and becomes all outline.
        for (LONG j : {i - 1, i + 1}) {
            if (j < 0 || j >= h || rows[j].first >= rows[j].second) {
                in1 = in0;
                break;
            }
            in0 = std::max(in0, rows[j].first);
            in1 = std::min(in1, rows[j].second);
        }
        if (in0 >= in1) {
            dc->FillSpanRop2(a.y + i, x0, x1, *pen);
            continue;
        }
        // The three spans meet without overlapping, so the raster operation reaches each pixel of
        // the row once.
        dc->FillSpanRop2(a.y + i, x0, in0, *pen);
        if (brush) dc->FillSpanRop2(a.y + i, in0, in1, *brush);
        dc->FillSpanRop2(a.y + i, in1, x1, *pen);
    }
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !rect) return 0;
    const auto color = BrushColorOf(*dc, brush);
    // A null brush succeeds without painting; only a handle that is no brush returns 0.
    if (!platform::LookupGdiAs<platform::BrushObject>(brush)) return 0;
    if (color && dc->Target()) FillRectCopy(*dc, *rect, *color);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !rect || !platform::LookupGdiAs<platform::BrushObject>(brush)) return 0;
    const auto color = BrushColorOf(*dc, brush);
    const RECT& r = *rect;
    if (!color || !dc->Target() || r.right <= r.left || r.bottom <= r.top) return 1;
    FillRectCopy(*dc, {r.left, r.top, r.right, r.top + 1}, *color);
    FillRectCopy(*dc, {r.left, r.bottom - 1, r.right, r.bottom}, *color);
    // The side strips leave out the rows already painted by the top and bottom strips. For a
    // rectangle one row high their top and bottom come out reversed, and DeviceCorners turns them
    // back into that same row.
    FillRectCopy(*dc, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, *color);
    FillRectCopy(*dc, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, *color);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    // DSTINVERT depends only on the destination, so a second call with the same rectangle restores
    // the pixels.
    return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}
