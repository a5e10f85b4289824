#include "jovixserv/skin/MemDC.h"

CMemDC::CMemDC(CDC* target, const RECT& rect) : m_target(target), m_rect(rect) {
    CreateCompatibleDC(target);
    m_bitmap.CreateCompatibleBitmap(target, rect.right - rect.left, rect.bottom - rect.top);
    m_oldBitmap = SelectObject(&m_bitmap);
}

CMemDC::~CMemDC() {
    // Both contexts are addressed with the same coordinates; rows beyond the bitmap are left alone.
    m_target->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, this,
                     m_rect.left, m_rect.top, SRCCOPY);
    if (m_oldBitmap != nullptr) SelectObject(m_oldBitmap);
    m_bitmap.DeleteObject();
}
