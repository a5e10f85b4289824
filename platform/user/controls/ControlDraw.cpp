/*
 * Shared helpers for controls: text and font lookup, parent notification, common message answers
 * and simple drawing. Window text is read through messages, while the edge functions build
 * two-pixel borders from nested one-pixel frames. Text and TextSize both resolve the font through
 * FontOr, so measuring and drawing agree when no font was set, and both put back the device
 * context settings they change.
 */
#include "platform/user/controls/ControlDraw.h"

#include "platform/user/controls/Controls.h"

namespace platform::controls {

HFONT FontOr(HFONT font) {
    return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

std::wstring WindowText(HWND hwnd) {
    // The length excludes the terminator, so the buffer gets one more character. For "Save" that
    // is 4 + 1 = 5, and the resize to the copied count trims the terminator again; a failed or
    // empty read gives an empty string.
    const int length = static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

void NotifyParent(HWND hwnd, WORD code) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) return;
    const WORD id = static_cast<WORD>(GetWindowLongPtrW(hwnd, GWLP_ID));
    // The control id travels in the low word and the notification code in the high word. The send
    // is synchronous, so the parent's handler has run by the time this returns.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

bool TextControlMessage(HWND hwnd, HFONT& font, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        // A nonzero answer reports the background as already erased, so the control's own painting
        // has to cover its whole area.
        case WM_ERASEBKGND: result = 1; return true;
        case WM_SETFONT: result = StoreFont(hwnd, font, wParam, lParam); return true;
        case WM_GETFONT: result = reinterpret_cast<LRESULT>(font); return true;
        case WM_SETTEXT:
            // The default procedure stores the new text first; the repaint requested next then
            // reads the new string.
            result = DefWindowProcW(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, FALSE);
            result = 0;
            return true;
        default: return false;
    }
}

void Frame3d(HDC hdc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The top and left strips stop one pixel short, leaving the top-right and bottom-left corners
    // to the bottomRight colour.
    FillSolid(hdc, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    FillSolid(hdc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    FillSolid(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    FillSolid(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void RaisedEdge(HDC hdc, const RECT& r) {
    Frame3d(hdc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    // The second frame sits one pixel inside the first: for 0,0,10,10 it is 1,1,9,9. A rectangle
    // too small for it is dropped by the size check in Frame3d.
    Frame3d(hdc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_BTNFACE),
            GetSysColor(COLOR_BTNSHADOW));
}

void SunkenEdge(HDC hdc, const RECT& r) {
    Frame3d(hdc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    Frame3d(hdc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DDKSHADOW),
            GetSysColor(COLOR_BTNFACE));
}

void FocusDots(HDC hdc, const RECT& r) {
    const COLORREF color = GetSysColor(COLOR_BTNTEXT);
    // Right and bottom are exclusive, so the far edges are drawn at right - 1 and bottom - 1. With
    // left 0 and right 5 the dots fall on x = 0, 2 and 4.
    for (LONG x = r.left; x < r.right; x += 2) {
        SetPixel(hdc, x, r.top, color);
        SetPixel(hdc, x, r.bottom - 1, color);
    }
    for (LONG y = r.top; y < r.bottom; y += 2) {
        SetPixel(hdc, r.left, y, color);
        SetPixel(hdc, r.right - 1, y, color);
    }
}

void Text(HDC hdc, HFONT font, const std::wstring& text, RECT rect, UINT format, COLORREF color) {
    HGDIOBJ old = SelectObject(hdc, FontOr(font));
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(hdc, color);
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    SetTextColor(hdc, oldColor);
    SetBkMode(hdc, oldMode);
    SelectObject(hdc, old);
}

SIZE TextSize(HDC hdc, HFONT font, const std::wstring& text) {
    HGDIOBJ old = SelectObject(hdc, FontOr(font));
    SIZE size{0, 0};
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    // Empty text has no extent, so the font's line height is used instead; width stays 0, and
    // callers can still lay out a blank line.
    if (text.empty()) {
        TEXTMETRICW tm{};
        GetTextMetricsW(hdc, &tm);
        size.cy = tm.tmHeight;
    }
    SelectObject(hdc, old);
    return size;
}

}  // namespace platform::controls
