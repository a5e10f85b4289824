// A window that scrolls a logical area larger than its client area: SetScrollSizes gives
// the area (and the steps of a page and a line); the window's bars follow it and the client
// size, and WM_HSCROLL / WM_VSCROLL move the scroll position through OnScrollBy. Drawing
// stays with the derived class, which adds GetScrollPosition to client coordinates.
#pragma once

#include "platform/afx/Wnd.h"

class CScrollView : public CWnd {
public:
    // `page` and `line` of 0: a tenth of the total, and a tenth of the page.
    void SetScrollSizes(SIZE total, SIZE page = SIZE{0, 0}, SIZE line = SIZE{0, 0}, BOOL redraw = TRUE);
    SIZE GetTotalSize() const { return m_total; }
    POINT GetScrollPosition() const;
    void ScrollToPosition(POINT position);

protected:
    // Moves the scroll position by `amount` (cut to the area); TRUE when it moved. With
    // `doScroll` FALSE it only answers whether it could.
    virtual BOOL OnScrollBy(SIZE amount, BOOL doScroll = TRUE);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateBars();
    int Step(int bar, WORD code) const;

    SIZE m_total{0, 0};
    SIZE m_page{0, 0};
    SIZE m_line{0, 0};
    bool m_updating = false;
};
