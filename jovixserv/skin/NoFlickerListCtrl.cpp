/*
 * Draws each frame of the list off screen and copies it over in one step: background erasing is
 * suppressed, and the control's default painting is directed into the bitmap.
 */
#include "jovixserv/skin/NoFlickerListCtrl.h"

#include "jovixserv/skin/MemDC.h"
#include "platform/afx/PaintDC.h"

LRESULT CNoFlickerListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return OnPaint();
        default: return CListCtrl::WindowProc(message, wParam, lParam);
    }
}

LRESULT CNoFlickerListCtrl::OnPaint() {
    CPaintDC paint(this);
    LONG headerHeight = 0;
    if (HWND header = GetHeaderCtrl()) {
        RECT headerRect{};
        ::GetClientRect(header, &headerRect);
        headerHeight = headerRect.bottom;
    }
    RECT area{};
    GetClientRect(&area);
    // With a header 24 high, a client area of 0 to 300 becomes 24 to 324, so neither the fill nor
    // the copy touches the header.
    area.top += headerHeight;
    area.bottom += headerHeight;
    LRESULT result = 0;
    {
        CMemDC memory(&paint, area);
        memory.FillSolidRect(&area, m_backgroundColor);
        result = DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(memory.GetSafeHdc()), 0);
    }
    return result;
}
