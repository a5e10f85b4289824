#include "jovixserv/skin/ImageArea.h"

#include "platform/afx/PaintDC.h"

LRESULT CImageArea::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        CPaintDC paint(this);  // begins and ends painting, draws nothing
        return 0;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}
