// The static class: a line or block of text (left, centred or right, optionally centred
// vertically) on the dialog's face colour, a bitmap (SS_BITMAP) or an icon (SS_ICON).
#include "platform/user/controls/ControlClasses.h"
#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"
#include "platform/user/Icon.h"

namespace platform::controls {
namespace {

// Implements a window procedure that shows text, a bitmap or an icon, chosen by the type bits of
// the window style. StaticProc fetches the per-window state, offers each message to the shared
// text handling first and deals with image and paint messages itself. Images come from a resource
// named at creation or later from a message; only a bitmap loaded at creation belongs to the
// control, and it is deleted on replacement or at WM_NCDESTROY.
struct StaticState {
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    bool ownsBitmap = false;  // loaded from the resource named at creation
    HICON icon = nullptr;     // never owned: resource icons are shared, set ones the caller's
};

void PaintBitmap(HWND hwnd, const StaticState& state, HDC hdc, const RECT& client) {
    BITMAP info{};
    if (state.bitmap == nullptr || GetObjectW(state.bitmap, sizeof info, &info) == 0) return;
    int x = 0;
    int y = 0;
    if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_CENTERIMAGE) != 0) {
        // A bitmap larger than the client gets a negative offset and is cropped on both sides: 120
        // pixels in a width of 100 start at -10.
        x = (client.right - info.bmWidth) / 2;
        y = (client.bottom - info.bmHeight) / 2;
    }
    HDC memory = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(memory, state.bitmap);
    BitBlt(hdc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before that is deleted; GDI doesn't delete a bitmap that
    // is still selected, and it can be in only one DC at a time.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void Paint(HWND hwnd, const StaticState& state, HDC hdc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    // Filling the whole client first is why the image messages can invalidate without asking for
    // an erase.
    FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
        PaintBitmap(hwnd, state, hdc, client);
        return;
    }
    if ((style & SS_TYPEMASK) == SS_ICON) {
        if (state.icon != nullptr) DrawIcon(hdc, 0, 0, state.icon);
        return;
    }
    UINT format = DT_WORDBREAK;
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: format |= DT_CENTER; break;
        case SS_RIGHT: format |= DT_RIGHT; break;
        default: break;
    }
    // DT_VCENTER works only together with DT_SINGLELINE, so vertically centred text gives up
    // wrapping.
    if ((style & SS_CENTERIMAGE) != 0) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    const COLORREF color = IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    Text(hdc, state.font, WindowText(hwnd), client, format, color);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs ahead of TrackState, which receives this same message next, so the bitmap handle is
    // read while the state can still be looked up.
    if (message == WM_NCDESTROY) {
        if (StaticState* old = StateOf<StaticState>(hwnd); old != nullptr && old->ownsBitmap) DeleteObject(old->bitmap);
    }
    StaticState* state = TrackState<StaticState>(hwnd, message);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    // A true return means the message is fully answered and `result` is final; the switch sees
    // only what is left.
    if (LRESULT result = 0; TextControlMessage(hwnd, state->font, message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The window name counts as an image only if it is a resource number; a string name
            // loads nothing.
            if ((static_cast<DWORD>(create->style) & SS_TYPEMASK) == SS_BITMAP && create->lpszName != nullptr &&
                IS_INTRESOURCE(create->lpszName)) {
                state->bitmap = LoadBitmapW(create->hInstance, create->lpszName);
                // A failed load leaves nothing to own, and the control then paints just its
                // background.
                state->ownsBitmap = state->bitmap != nullptr;
            }
            if ((static_cast<DWORD>(create->style) & SS_TYPEMASK) == SS_ICON && create->lpszName != nullptr &&
                IS_INTRESOURCE(create->lpszName))
                state->icon = LoadIconW(create->hInstance, create->lpszName);
            // The default result must be passed on, since returning 0 from WM_NCCREATE cancels the
            // window.
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        case STM_GETIMAGE:
            if (wParam == IMAGE_ICON) return reinterpret_cast<LRESULT>(state->icon);
            return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(state->bitmap) : 0;
        case STM_GETICON: return reinterpret_cast<LRESULT>(state->icon);
        // The old icon goes back to the sender and is not destroyed here.
        case STM_SETICON: {
            HICON previous = state->icon;
            state->icon = reinterpret_cast<HICON>(wParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return reinterpret_cast<LRESULT>(previous);
        }
        case STM_SETIMAGE: {
            if (wParam == IMAGE_ICON) return SendMessageW(hwnd, STM_SETICON, static_cast<WPARAM>(lParam), 0);
            if (wParam != IMAGE_BITMAP) return 0;
            // Chosen before ownsBitmap is cleared: an owned bitmap is about to be deleted, so the
            // sender gets null rather than a dead handle, while a bitmap set earlier by a sender
            // is handed back. The new one stays the sender's to delete.
            HBITMAP previous = state->ownsBitmap ? nullptr : state->bitmap;
            if (state->ownsBitmap) DeleteObject(state->bitmap);
            state->bitmap = reinterpret_cast<HBITMAP>(lParam);
            state->ownsBitmap = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { Paint(hwnd, *state, hdc); });
        // Tells the dialog manager that this control takes no keyboard input.
        case WM_GETDLGCODE: return DLGC_STATIC;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// StaticProc has internal linkage, so other files can get at it only through this pointer.
WNDPROC StaticProcedure() { return &StaticProc; }

}  // namespace platform::controls
