/*
 * Creates and frees the one GDI bitmap that a CBitmap owns; creating again fails until
 * DeleteObject has cleared the handle.
 */
#include "platform/afx/Bitmap.h"

#include "platform/afx/Dc.h"

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    if (m_hObject != nullptr) return FALSE;
    m_hObject = ::CreateCompatibleBitmap(dc != nullptr ? dc->m_hDC : nullptr, width, height);
    return m_hObject != nullptr ? TRUE : FALSE;
}

BOOL CBitmap::DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    const BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
}
