/*
 * Gives one part of a skinned dialog its geometry, drawing and hit testing. A bitmap part keeps
 * its own rectangle and picture, while any other kind works through its child window. GetRegion
 * caches the part's shape in the owner's client coordinates, and Draw and HitTest both rely on it.
 * SetRect leaves that cache alone, because GetRegion compares rectangles itself and shifts or
 * rebuilds the shape when it is next asked.
 */
#include "jovixserv/skin/SkinBkPart.h"

namespace {

constexpr COLORREF kKeyTolerance = 0x101010;

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

void CSkinBaseDialog::CSkinBkPart::Draw(CDC* dc) {
    if (!IsVisible()) return;
    // A child paints itself, so a given dc draws nothing here; a call without one repaints the
    // child's window at once.
    if (m_kind != SKIN_PART_BITMAP) {
        if (dc == nullptr && m_child != nullptr && m_child->GetSafeHwnd() != nullptr)
            ::RedrawWindow(m_child->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return;
    }
    HWND owner = m_owner != nullptr ? m_owner->GetSafeHwnd() : nullptr;
    HDC hdc = dc != nullptr ? dc->GetSafeHdc() : (owner != nullptr ? ::GetDC(owner) : nullptr);
    if (hdc == nullptr) return;
    HRGN clip = ::CreateRectRgn(0, 0, 0, 0);
    // The clip keeps the cut-out pixels of a keyed picture from being painted. If no region can be
    // had, the picture is drawn unclipped.
    if (clip != nullptr && GetRegion(clip)) ::SelectClipRgn(hdc, clip);
    m_image.Draw(hdc, m_rect.left, m_rect.top, Width(m_rect), Height(m_rect));
    ::SelectClipRgn(hdc, nullptr);
    if (clip != nullptr) ::DeleteObject(clip);
    // Only a context borrowed from the owner is released; the caller's own is left alone.
    if (dc == nullptr) ::ReleaseDC(owner, hdc);
}

void CSkinBaseDialog::CSkinBkPart::SetRect(RECT rect, bool redraw) {
    if (m_kind == SKIN_PART_BITMAP) {
        const SIZE size = m_image.GetSize();
        // A keyed picture is never scaled, since its region is traced from its own pixels. A 120 x
        // 40 picture placed at (10, 5) gets {10, 5, 130, 45}, whatever right and bottom were
        // passed.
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

void CSkinBaseDialog::CSkinBkPart::GetRect(RECT* out) const {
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

// Copies the shape into `out`, which the caller creates and deletes; the cached region stays with
// the part. The cache is checked by rectangle alone, so a new key or a new picture of the same
// size is not noticed.
bool CSkinBaseDialog::CSkinBkPart::GetRegion(HRGN out) {
    if (out == nullptr) return false;
    RECT rect{};
    GetRect(&rect);
    if (m_region && ::EqualRect(&rect, &m_regionRect)) return ::CombineRgn(out, m_region.get(), nullptr, RGN_COPY) != ERROR;
    // A pure move shifts the cached region instead of scanning the picture again: from {10, 10,
    // 60, 30} to {25, 10, 75, 30} the offset is (15, 0).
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
            if (size.cx != Width(rect) || size.cy != Height(rect)) {
                m_rect = RECT{rect.left, rect.top, rect.left + size.cx, rect.top + size.cy};
                rect = m_rect;
            }
        }
    }
    // Parts without a key, and pictures that yield no region, count as their full rectangle.
    if (built == nullptr) built = ::CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
    if (built == nullptr) return false;
    m_region.reset(built);
    m_regionRect = rect;
    return ::CombineRgn(out, m_region.get(), nullptr, RGN_COPY) != ERROR;
}

bool CSkinBaseDialog::CSkinBkPart::HitTest(int x, int y) {
    SkinRegion region(::CreateRectRgn(0, 0, 0, 0));
    return region && GetRegion(region.get()) && ::PtInRegion(region.get(), x, y);
}

void CSkinBaseDialog::CSkinBkPart::MoveByAnchors(int dx, int dy) {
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
    // SetRect has the last word: a keyed bitmap with a stretch anchor returns to its picture's
    // size.
    SetRect(rect, false);
}

bool CSkinBaseDialog::CSkinBkPart::IsVisible() const {
    if (m_kind == SKIN_PART_BITMAP) return m_visible != 0;
    // IsWindowVisible is also false when a parent is hidden, so the children of a hidden dialog
    // count as invisible.
    return m_child != nullptr && m_child->GetSafeHwnd() != nullptr && ::IsWindowVisible(m_child->GetSafeHwnd());
}
