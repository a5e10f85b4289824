// A list control that paints through an off-screen bitmap onto a fixed background
// colour, so that nothing flickers between frames. UI thread only.
#pragma once

#include "platform/afx/ListCtrl.h"

class CNoFlickerListCtrl : public CListCtrl {
public:
    // The colour painted behind the items (black until set); the list control's own
    // background colour is set separately.
    void SetBkColor(COLORREF color) { m_backgroundColor = color; }
    using CListCtrl::GetBkColor;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT OnPaint();

    COLORREF m_backgroundColor = RGB(0, 0, 0);
};
