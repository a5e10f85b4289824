// The static class: a line or block of text (left, centred or right, optionally centred
// vertically) on the dialog's face colour.
#include "platform/user/controls/ControlClasses.h"
#include "platform/user/controls/ControlDraw.h"

namespace platform::controls {
namespace {

struct StaticState {
    HFONT font = nullptr;
};

void Paint(HWND hwnd, const StaticState& state, HDC hdc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    UINT format = DT_WORDBREAK;
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: format |= DT_CENTER; break;
        case SS_RIGHT: format |= DT_RIGHT; break;
        default: break;
    }
    if ((style & SS_CENTERIMAGE) != 0) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    const COLORREF color = IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    Text(hdc, state.font, WindowText(hwnd), client, format, color);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    StaticState* state = TrackState<StaticState>(hwnd, message);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            if (hdc != nullptr) Paint(hwnd, *state, hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETFONT:
            state->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(static_cast<DWORD_PTR>(lParam)) != 0) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return result;
        }
        case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        case WM_GETDLGCODE: return DLGC_STATIC;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

WNDPROC StaticProcedure() { return &StaticProc; }

}  // namespace platform::controls
