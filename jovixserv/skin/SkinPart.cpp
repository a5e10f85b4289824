/*
 * Draws, places, shapes and hit-tests one piece of a skinned window. A bitmap keeps its place in
 * m_rect, while a child's place is read from its window at each call. GetRegion turns that
 * rectangle into a shape; Draw clips to it, HitTest tests against it and the skin's window region
 * is joined from it, so the three agree. MoveByAnchors only changes the rectangle, and the cached
 * region catches up at the next GetRegion.
 */
#include "jovixserv/skin/SkinPart.h"

namespace {

constexpr COLORREF kKeyTolerance = 0x101010;

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

void CSkinPart::Draw(CDC* dc) {
    if (!IsVisible()) return;
    if (m_kind != SKIN_PART_BITMAP) {
        // A child window paints itself, so a caller's DC is ignored here and only a call without
        // one forces a repaint.
        if (dc == nullptr && m_child != nullptr && m_child->GetSafeHwnd() != nullptr)
            ::RedrawWindow(m_child->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return;
    }
    HWND owner = m_owner != nullptr ? m_owner->GetSafeHwnd() : nullptr;
    HDC hdc = dc != nullptr ? dc->GetSafeHdc() : (owner != nullptr ? ::GetDC(owner) : nullptr);
    if (hdc == nullptr) return;
    HRGN clip = ::CreateRectRgn(0, 0, 0, 0);
    // This must come before the image is drawn, because GetRegion may correct m_rect to the
    // image's size. SelectClipRgn copies the region, so clip is still ours to delete.
    if (clip != nullptr && GetRegion(clip)) ::SelectClipRgn(hdc, clip);
    m_image.Draw(hdc, m_rect.left, m_rect.top, Width(m_rect), Height(m_rect));
    ::SelectClipRgn(hdc, nullptr);
    if (clip != nullptr) ::DeleteObject(clip);
    if (dc == nullptr) ::ReleaseDC(owner, hdc);
}

void CSkinPart::SetRect(RECT rect, bool redraw) {
    if (m_kind == SKIN_PART_BITMAP) {
        const SIZE size = m_image.GetSize();
        // A keyed bitmap keeps its image's size, so stretch anchors cannot widen it: a 40-pixel
        // image at left 10 ends at 50 whatever right edge was passed.
        if (m_useKey != 0 && m_image.Info() != nullptr) {
            rect.right = rect.left + size.cx;
            rect.bottom = rect.top + size.cy;
        } else {
            if (rect.right == -1) rect.right = rect.left + size.cx;
            if (rect.bottom == -1) rect.bottom = rect.top + size.cy;
        }
        m_rect = rect;
    } else if (m_child != nullptr && m_child->GetSafeHwnd() != nullptr) {
        ::MoveWindow(m_child->GetSafeHwnd(), rect.left, rect.top, Width(rect), Height(rect), redraw ? TRUE : FALSE);
    }
    if (redraw) Draw(nullptr);
}

void CSkinPart::GetRect(RECT* out) const {
    if (out == nullptr) return;
    if (m_kind == SKIN_PART_BITMAP) {
        *out = m_rect;
        return;
    }
    *out = RECT{};
    if (m_child == nullptr || m_child->GetSafeHwnd() == nullptr) return;
    ::GetWindowRect(m_child->GetSafeHwnd(), out);
    ::MapWindowPoints(nullptr, m_owner->GetSafeHwnd(), reinterpret_cast<LPPOINT>(out), 2);
}

bool CSkinPart::GetRegion(HRGN out) {
    if (out == nullptr) return false;
    RECT rect{};
    GetRect(&rect);
    // The cache is matched by rectangle alone, so a new image or key at the same size keeps the
    // old shape until m_region is reset.
    if (m_region && ::EqualRect(&rect, &m_regionRect)) return ::CombineRgn(out, m_region.get(), nullptr, RGN_COPY) != ERROR;
    if (m_region && Width(rect) == Width(m_regionRect) && Height(rect) == Height(m_regionRect)) {
        ::OffsetRgn(m_region.get(), rect.left - m_regionRect.left, rect.top - m_regionRect.top);
        m_regionRect = rect;
        return ::CombineRgn(out, m_region.get(), nullptr, RGN_COPY) != ERROR;
    }
    HRGN built = nullptr;
    if (m_kind == SKIN_PART_BITMAP && m_useKey != 0) {
        built = m_image.CreateRegion(m_key, kKeyTolerance);
        if (built != nullptr) {
            ::OffsetRgn(built, rect.left, rect.top);
            const SIZE size = m_image.GetSize();
            // The shape has the image's size, so the part's rectangle follows it and later calls
            // find the cache valid.
            if (size.cx != Width(rect) || size.cy != Height(rect)) {
                m_rect = RECT{rect.left, rect.top, rect.left + size.cx, rect.top + size.cy};
                rect = m_rect;
            }
        }
    }
    if (built == nullptr) built = ::CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
    if (built == nullptr) return false;
    m_region.reset(built);
    m_regionRect = rect;
    return ::CombineRgn(out, m_region.get(), nullptr, RGN_COPY) != ERROR;
}

bool CSkinPart::HitTest(int x, int y) {
    SkinRegion region(::CreateRectRgn(0, 0, 0, 0));
    return region && GetRegion(region.get()) && ::PtInRegion(region.get(), x, y);
}

// With dx 20, a part spanning 10 to 50 becomes 10 to 70 when stretched and 30 to 70 when anchored
// right; without an anchor it stays.
void CSkinPart::MoveByAnchors(int dx, int dy) {
    RECT rect{};
    GetRect(&rect);
    if (m_horizontalAnchor == SKIN_STRETCH) {
        rect.right += dx;
    } else if (m_horizontalAnchor == SKIN_RIGHT) {
        rect.left += dx;
        rect.right += dx;
    }
    if (m_verticalAnchor == SKIN_STRETCH) {
        rect.bottom += dy;
    } else if (m_verticalAnchor == SKIN_BOTTOM) {
        rect.top += dy;
        rect.bottom += dy;
    }
    SetRect(rect, false);
}

bool CSkinPart::IsVisible() const {
    // A bitmap's own flag counts even while the owner is hidden, whereas IsWindowVisible also
    // needs every parent shown.
    if (m_kind == SKIN_PART_BITMAP) return m_visible != 0;
    return m_child != nullptr && m_child->GetSafeHwnd() != nullptr && ::IsWindowVisible(m_child->GetSafeHwnd());
}

LPCWSTR CSkinPart::CursorForHitKind(int hitKind) {
    switch (hitKind) {
        case SKIN_TOP:
        case SKIN_BOTTOM: return IDC_SIZENS;
        case SKIN_LEFT:
        case SKIN_RIGHT: return IDC_SIZEWE;
        case SKIN_TOP | SKIN_LEFT:
        case SKIN_BOTTOM | SKIN_RIGHT: return IDC_SIZENWSE;
        case SKIN_BOTTOM | SKIN_LEFT:
        case SKIN_TOP | SKIN_RIGHT: return IDC_SIZENESW;
        default: return nullptr;
    }
}

// Both start and d are measured from the button press, so clamping one move does not shift the
// next.
RECT CSkinPart::DragRect(RECT start, POINT d, int hitKind, const MINMAXINFO& limits) {
    RECT r = start;
    if (hitKind == SKIN_MOVE) {
        ::OffsetRect(&r, d.x, d.y);
        return r;
    }
    if (hitKind & SKIN_LEFT) r.left += d.x;
    if (hitKind & SKIN_RIGHT) r.right += d.x;
    if (hitKind & SKIN_TOP) r.top += d.y;
    if (hitKind & SKIN_BOTTOM) r.bottom += d.y;
    // The edge opposite the dragged one stays put. Dragging the left edge of 100 to 300 by 150
    // leaves 50; with a minimum of 120, left becomes 180 and right stays 300.
    auto setWidth = [&](LONG width) {
        if (hitKind & SKIN_LEFT)
            r.left = r.right - width;
        else
            r.right = r.left + width;
    };
    auto setHeight = [&](LONG height) {
        if (hitKind & SKIN_TOP)
            r.top = r.bottom - height;
        else
            r.bottom = r.top + height;
    };
    if (Width(r) < limits.ptMinTrackSize.x)
        setWidth(limits.ptMinTrackSize.x);
    else if (limits.ptMaxTrackSize.x > 0 && Width(r) > limits.ptMaxTrackSize.x)
        setWidth(limits.ptMaxTrackSize.x);
    if (Height(r) < limits.ptMinTrackSize.y)
        setHeight(limits.ptMinTrackSize.y);
    else if (limits.ptMaxTrackSize.y > 0 && Height(r) > limits.ptMaxTrackSize.y)
        setHeight(limits.ptMaxTrackSize.y);
    return r;
}
