/*
 * Creates button controls by class name and routes a reflected WM_DRAWITEM to the virtual
 * DrawItem.
 */
#include "platform/afx/Button.h"

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // CreateEx finds WC_BUTTONW by name, so the class must be registered first.
    platform::RegisterControlClasses();
    return CreateEx(0, WC_BUTTONW, caption, style, rect, parent, id);
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result != nullptr) *result = TRUE;
    return TRUE;
}
