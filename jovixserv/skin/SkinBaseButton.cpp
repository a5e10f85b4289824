/*
 * Draws the button from its strip and keeps the state that picks the frame. Mouse messages set the
 * hover flag and the dialog sets the latch; a repaint then goes through DrawItem, which asks
 * ChooseFrames for one or two frames and has DrawFrame cut them from the strip. The window that
 * had the focus is remembered when the button gains it and gets it back after the mouse button is
 * released.
 */
#include "jovixserv/skin/SkinBaseButton.h"

BOOL CSkinBaseButton::PreCreateWindow(CREATESTRUCTW& cs) {
    cs.style |= BS_OWNERDRAW;
    return CButton::PreCreateWindow(cs);
}

// A strip 503 wide gives frames of 100 and leaves its last 3 columns unused. DrawFrame measures
// only while the stored width is negative, so a strip changed after the first draw needs another
// call here.
SIZE CSkinBaseButton::GetFrameSize() {
    const SIZE strip = m_strip.GetSize();
    m_frameWidth = strip.cx / 5;
    m_frameHeight = strip.cy;
    return SIZE{m_frameWidth, m_frameHeight};
}

// For a full draw, disabled wins over everything and a latched button ignores hover. A focus draw
// on a latched button puts the pressed frame over the focus frame.
std::pair<int, int> CSkinBaseButton::ChooseFrames(UINT action, bool disabled, bool hover, bool latched,
                                                  bool cursorInside) {
    switch (action) {
        case ODA_DRAWENTIRE:
            if (disabled) return {kDisabled, -1};
            if (hover && !latched) return {kHover, -1};
            return {latched ? kPressed : kNormal, -1};
        case ODA_SELECT: return {cursorInside || latched ? kPressed : kNormal, -1};
        case ODA_FOCUS: return {kFocus, latched ? kPressed : -1};
        default: return {kNormal, -1};
    }
}

void CSkinBaseButton::DrawFrame(HDC dc, int frame, const RECT& rect) {
    if (m_frameWidth < 0) GetFrameSize();
    if (m_frameWidth <= 0 || m_frameHeight <= 0) return;
    m_strip.Draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, frame * m_frameWidth, 0,
                 m_frameWidth, m_frameHeight);
}

void CSkinBaseButton::DrawItem(LPDRAWITEMSTRUCT item) {
    if (item == nullptr) return;
    POINT cursor{};
    RECT window{};
    ::GetCursorPos(&cursor);
    ::GetWindowRect(m_hWnd, &window);
    const auto [frame, over] = ChooseFrames(item->itemAction, !::IsWindowEnabled(m_hWnd), m_hover != 0,
                                            m_pressed != 0, ::PtInRect(&window, cursor) != FALSE);
    DrawFrame(item->hDC, frame, item->rcItem);
    if (over >= 0) DrawFrame(item->hDC, over, item->rcItem);
}

void CSkinBaseButton::DrawOnParent(CDC* dc) {
    if (dc == nullptr || m_hWnd == nullptr) return;
    RECT rect{};
    ::GetWindowRect(m_hWnd, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<LPPOINT>(&rect), 2);
    ::SelectClipRgn(dc->GetSafeHdc(), nullptr);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(::GetDlgCtrlID(m_hWnd));
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = m_hWnd;
    item.hDC = dc->GetSafeHdc();
    item.rcItem = rect;
    DrawItem(&item);
}

void CSkinBaseButton::GiveFocusBack() {
    HWND previous = m_previousFocus;
    // Cleared before the focus moves, so that the next WM_SETFOCUS can record a new window.
    m_previousFocus = nullptr;
    if (previous != nullptr && ::IsWindow(previous)) ::SetFocus(previous);
}

LRESULT CSkinBaseButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE: {
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ::ClientToScreen(m_hWnd, &at);
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            if (::PtInRect(&window, at)) {
                // Hover does not start while the left button is down, so a drag passing over
                // leaves the look alone. Leave tracking lasts for one WM_MOUSELEAVE, hence the new
                // request each time hover starts.
                if (m_hover == 0 && (wParam & MK_LBUTTON) == 0) {
                    m_hover = 1;
                    Invalidate();
                    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
                    ::TrackMouseEvent(&track);
                }
            } else if (m_hover != 0) {
                m_hover = 0;
                Invalidate();
            }
            break;
        }
        case WM_MOUSELEAVE:
            m_hover = 0;
            Invalidate();
            return 0;
        case WM_LBUTTONUP: {
            const LRESULT result = CButton::WindowProc(message, wParam, lParam);
            // The default handling comes first, so the click is dealt with before the focus
            // leaves. A full redraw then replaces the pressed frame, which a select draw shows
            // whenever the cursor is inside.
            Invalidate();
            GiveFocusBack();
            return result;
        }
        case WM_SETCURSOR: ::SetCursor(::LoadCursorW(nullptr, IDC_HAND)); return TRUE;
        case WM_ERASEBKGND: return TRUE;
        case WM_SETFOCUS: {
            const LRESULT result = CButton::WindowProc(message, wParam, lParam);
            // An entry not yet given back is kept, so repeated focus messages do not overwrite the
            // window to return to.
            if (m_previousFocus == nullptr) m_previousFocus = reinterpret_cast<HWND>(wParam);
            return result;
        }
        case WM_KILLFOCUS: return 0;
        default: break;
    }
    return CButton::WindowProc(message, wParam, lParam);
}

BOOL CSkinBaseButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        const WORD code = HIWORD(wParam);
        // TRUE ends these notifications here, so the dialog is not told of the button's brief hold
        // on the focus.
        if (code == BN_SETFOCUS || code == BN_KILLFOCUS) {
            if (result != nullptr) *result = 0;
            return TRUE;
        }
        if (code == BN_CLICKED) return FALSE;  // the dialog still gets the click
    }
    return CButton::OnChildNotify(message, wParam, lParam, result);
}
