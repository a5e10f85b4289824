// The scrolling window.
#include "platform/afx/ScrollView.h"

#include <algorithm>

// Negative totals become 0, and steps left out are derived with a minimum of 1, so that small
// areas still scroll. A total of 1000 by 50 gives a page of 100 by 5 and a line of 10 by 1.
void CScrollView::SetScrollSizes(SIZE total, SIZE page, SIZE line, BOOL redraw) {
    m_total = SIZE{std::max<LONG>(0, total.cx), std::max<LONG>(0, total.cy)};
    m_page = SIZE{page.cx > 0 ? page.cx : std::max<LONG>(1, m_total.cx / 10),
                  page.cy > 0 ? page.cy : std::max<LONG>(1, m_total.cy / 10)};
    m_line = SIZE{line.cx > 0 ? line.cx : std::max<LONG>(1, m_page.cx / 10),
                  line.cy > 0 ? line.cy : std::max<LONG>(1, m_page.cy / 10)};
    UpdateBars();
    if (redraw && m_hWnd != nullptr) Invalidate();
}

POINT CScrollView::GetScrollPosition() const {
    return POINT{::GetScrollPos(m_hWnd, SB_HORZ), ::GetScrollPos(m_hWnd, SB_VERT)};
}

// Goes through the virtual OnScrollBy as a distance, so the limits and a derived class's override
// apply here too.
void CScrollView::ScrollToPosition(POINT position) {
    const POINT now = GetScrollPosition();
    OnScrollBy(SIZE{position.x - now.x, position.y - now.y}, TRUE);
}

// Showing one bar narrows the client area, which may call for the other: the bars are set
// until they stop changing (at most twice more).
void CScrollView::UpdateBars() {
    // Changing a bar can resize the client area and send WM_SIZE, whose handler calls this method
    // again; the flag stops that recursion. Without a window the sizes are just kept.
    if (m_hWnd == nullptr || m_updating) return;
    m_updating = true;
    for (int round = 0; round < 3; ++round) {
        const LONG styleBefore = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL);
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // SB_HORZ is 0 and SB_VERT is 1, so the bar constants index both arrays.
        const LONG extent[2] = {client.right, client.bottom};
        const LONG total[2] = {m_total.cx, m_total.cy};
        for (int bar : {SB_HORZ, SB_VERT}) {
            // The range includes its upper end, hence the total less 1. The page is the client
            // size, so a bar disappears once the whole area fits.
            SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max<LONG>(0, total[bar] - 1),
                            static_cast<UINT>(std::max<LONG>(0, extent[bar])), ::GetScrollPos(m_hWnd, bar), 0};
            ::SetScrollInfo(m_hWnd, bar, &info, TRUE);
        }
        if ((::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) == styleBefore) break;
    }
    m_updating = false;
}

BOOL CScrollView::OnScrollBy(SIZE amount, BOOL doScroll) {
    const POINT from = GetScrollPosition();
    POINT to = from;
    for (int bar : {SB_HORZ, SB_VERT}) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        // An axis whose bar is hidden keeps its position.
        if ((::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) == 0 ||
            !::GetScrollInfo(m_hWnd, bar, &info))
            continue;
        // The last position puts the end of the area at the client edge: a total of 1000 in a
        // client width of 300 gives nMax 999, page 300 and last 999 - 299 = 700.
        const int last = std::max(info.nMin, info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0));
        LONG& pos = bar == SB_HORZ ? to.x : to.y;
        pos = std::clamp<LONG>(pos + (bar == SB_HORZ ? amount.cx : amount.cy), info.nMin, last);
    }
    // Compared after clamping, so a push against either end reports FALSE and repaints nothing.
    if (to.x == from.x && to.y == from.y) return FALSE;
    if (!doScroll) return TRUE;
    if (to.x != from.x) ::SetScrollPos(m_hWnd, SB_HORZ, to.x, TRUE);
    if (to.y != from.y) ::SetScrollPos(m_hWnd, SB_VERT, to.y, TRUE);
    Invalidate();
    return TRUE;
}

int CScrollView::Step(int bar, WORD code) const {
    const int page = bar == SB_HORZ ? m_page.cx : m_page.cy;
    const int line = bar == SB_HORZ ? m_line.cx : m_line.cy;
    switch (code) {
        case SB_LINEUP: return -line;
        case SB_LINEDOWN: return line;
        case SB_PAGEUP: return -page;
        case SB_PAGEDOWN: return page;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            // The tracked position is read from the bar because the message carries only 16 bits
            // of it. The difference to the current position makes it a distance like the other
            // codes.
            SCROLLINFO info{sizeof(SCROLLINFO), SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
            ::GetScrollInfo(m_hWnd, bar, &info);
            return info.nTrackPos - info.nPos;
        }
        // The full total overshoots on purpose; OnScrollBy cuts it to the first or last position.
        case SB_TOP: return -(bar == SB_HORZ ? m_total.cx : m_total.cy);
        case SB_BOTTOM: return bar == SB_HORZ ? m_total.cx : m_total.cy;
        default: return 0;
    }
}

LRESULT CScrollView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_HSCROLL:
        case WM_VSCROLL: {
            const int bar = message == WM_HSCROLL ? SB_HORZ : SB_VERT;
            const int step = Step(bar, LOWORD(wParam));
            if (step != 0) OnScrollBy(bar == SB_HORZ ? SIZE{step, 0} : SIZE{0, step}, TRUE);
            return 0;
        }
        case WM_SIZE: {
            // The base class handles the new size before the bars are fitted to it.
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            UpdateBars();
            return result;
        }
        default: return CWnd::WindowProc(message, wParam, lParam);
    }
}
