// The static class: a line or block of text (left, centred or right, optionally centred
// vertically) on the dialog's face colour, or a bitmap (SS_BITMAP).
#include "platform/user/controls/ControlClasses.h"
#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"

namespace platform::controls {
namespace {

struct StaticState {
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    bool ownsBitmap = false;  // loaded from the resource named at creation
};

void PaintBitmap(HWND hwnd, const StaticState& state, HDC hdc, const RECT& client) {
    BITMAP info{};
    if (state.bitmap == nullptr || GetObjectW(state.bitmap, sizeof info, &info) == 0) return;
    int x = 0;
    int y = 0;
    if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_CENTERIMAGE) != 0) {
        x = (client.right - info.bmWidth) / 2;
        y = (client.bottom - info.bmHeight) / 2;
    }
    HDC memory = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(memory, state.bitmap);
    BitBlt(hdc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

void Paint(HWND hwnd, const StaticState& state, HDC hdc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
        PaintBitmap(hwnd, state, hdc, client);
        return;
    }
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
    if (message == WM_NCDESTROY) {
        if (StaticState* old = StateOf<StaticState>(hwnd); old != nullptr && old->ownsBitmap) DeleteObject(old->bitmap);
    }
    StaticState* state = TrackState<StaticState>(hwnd, message);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (LRESULT result = 0; TextControlMessage(hwnd, state->font, message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if ((static_cast<DWORD>(create->style) & SS_TYPEMASK) == SS_BITMAP && create->lpszName != nullptr &&
                IS_INTRESOURCE(create->lpszName)) {
                state->bitmap = LoadBitmapW(create->hInstance, create->lpszName);
                state->ownsBitmap = state->bitmap != nullptr;
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        case STM_GETIMAGE: return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(state->bitmap) : 0;
        case STM_SETIMAGE: {
            if (wParam != IMAGE_BITMAP) return 0;
            HBITMAP previous = state->ownsBitmap ? nullptr : state->bitmap;
            if (state->ownsBitmap) DeleteObject(state->bitmap);
            state->bitmap = reinterpret_cast<HBITMAP>(lParam);
            state->ownsBitmap = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { Paint(hwnd, *state, hdc); });
        case WM_GETDLGCODE: return DLGC_STATIC;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

WNDPROC StaticProcedure() { return &StaticProc; }

}  // namespace platform::controls
