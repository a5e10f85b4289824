// The button control ("Button") as a window object. An owner-drawn button draws itself:
// its parent reflects WM_DRAWITEM to DrawItem.
#pragma once

#include "platform/afx/Wnd.h"

class CButton : public CWnd {
public:
    BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    UINT GetState() const { return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetState(BOOL pushed) { ::SendMessageW(m_hWnd, BM_SETSTATE, pushed, 0); }
    UINT GetButtonStyle() const {
        return static_cast<UINT>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)) & BS_TYPEMASK;
    }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { ::SendMessageW(m_hWnd, BM_SETSTYLE, style, redraw); }

    // Draws an owner-drawn button; the base draws nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT item);

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
