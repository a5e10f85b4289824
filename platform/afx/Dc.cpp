/*
 * Tracks who must delete a device context: m_owned becomes true only when CreateCompatibleDC
 * succeeds, and DeleteDC merely forgets a handle that is not owned.
 */
#include "platform/afx/Dc.h"

#include "platform/afx/Bitmap.h"

CDC::~CDC() { DeleteDC(); }

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    if (m_hDC != nullptr) return FALSE;
    m_hDC = ::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr);
    m_owned = m_hDC != nullptr;
    return m_hDC != nullptr ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
    if (m_hDC == nullptr) return FALSE;
    const BOOL ok = m_owned ? ::DeleteDC(m_hDC) : TRUE;
    m_hDC = nullptr;
    m_owned = false;
    return ok;
}

// With the handle cleared the destructor deletes nothing, so the caller must delete a context that
// was owned.
HDC CDC::Detach() {
    HDC hdc = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return hdc;
}

HGDIOBJ CDC::SelectObject(CBitmap* bitmap) {
    return bitmap != nullptr ? ::SelectObject(m_hDC, bitmap->m_hObject) : nullptr;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
    if (rect == nullptr) return;
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}
