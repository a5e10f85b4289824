/*
 * Sets up an off-screen bitmap in the constructor and copies it to the target in the destructor. A
 * null m_bitmap marks the direct mode in both.
 */
#include "platform/afx/MemoryDC.h"

CMemoryDC::CMemoryDC(HDC target, const RECT& area) : m_target(target), m_area(area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width > 0 && height > 0) {
        CDC borrowed;
        borrowed.Attach(target);
        if (CreateCompatibleDC(&borrowed)) {
            BITMAPINFO info{};
            // The negative height puts the top row first: an area from (10, 20) to (110, 70) gives
            // 100 by -50.
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
            void* bits = nullptr;
            m_bitmap = ::CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (m_bitmap != nullptr) {
                m_bits = static_cast<BYTE*>(bits);
                m_oldBitmap = ::SelectObject(m_hDC, m_bitmap);
                ::SetWindowOrgEx(m_hDC, area.left, area.top, nullptr);
            } else {
                DeleteDC();
            }
        }
        borrowed.Detach();
    }
    if (m_bitmap == nullptr) Attach(target);
}

CMemoryDC::~CMemoryDC() {
    // In direct mode m_hDC is the caller's handle, so it is let go, not deleted.
    if (m_bitmap == nullptr) {
        Detach();
        return;
    }
    ::BitBlt(m_target, m_area.left, m_area.top, m_area.right - m_area.left, m_area.bottom - m_area.top, m_hDC,
             m_area.left, m_area.top, SRCCOPY);
    ::SelectObject(m_hDC, m_oldBitmap);
    ::DeleteObject(m_bitmap);
    DeleteDC();
}
