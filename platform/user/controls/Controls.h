// Inside the control area: class registration and small drawing helpers shared by the
// controls.
#pragma once

#include <memory>
#include <string>

#include "platform/user/CommCtrl.h"
#include "platform/user/UserInternal.h"

namespace platform {

void RegisterHeaderClass();
void RegisterListViewClass();
void RegisterTabControlClass();
void RegisterToolTipClass();
void RegisterStatusBarClass();
// Registers a global control class with the window procedure, name and class styles.
void RegisterControlClass(WNDPROC procedure, LPCWSTR name, UINT style);

// The signed client point a mouse message carries in its lParam.
inline POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                 static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
}

// Colours of the controls: the system colours, so every control matches the others.
inline COLORREF ControlFace() { return GetSysColor(COLOR_BTNFACE); }
inline COLORREF ControlLight() { return GetSysColor(COLOR_BTNHIGHLIGHT); }
inline COLORREF ControlShadow() { return GetSysColor(COLOR_BTNSHADOW); }
inline COLORREF ControlText() { return GetSysColor(COLOR_BTNTEXT); }
inline COLORREF Highlight() { return GetSysColor(COLOR_HIGHLIGHT); }
inline COLORREF HighlightText() { return GetSysColor(COLOR_HIGHLIGHTTEXT); }
inline COLORREF HotText() { return GetSysColor(COLOR_HOTLIGHT); }

void FillSolid(HDC hdc, const RECT& rect, COLORREF color);
// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on the others.
void Frame3d(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
// One line of text in `rect`, clipped, vertically centred; DT_* alignment in `format`.
void DrawLine(HDC hdc, const std::wstring& text, RECT rect, COLORREF color, UINT format = DT_LEFT);
// Copies `text` into a caller's buffer of `size` characters, cut to fit; the length copied.
int CopyOut(const std::wstring& text, LPWSTR buffer, int size);

// A control's state object, found through the window property `prop` from WM_CREATE to
// WM_NCDESTROY and owned by the window's record (KeepWindowState).
template <class State>
State* PropState(HWND hwnd, LPCWSTR prop) {
    return static_cast<State*>(GetPropW(hwnd, prop));
}

// WM_CREATE: the window takes `state` under `prop`; -1 (the creation fails) when it cannot.
template <class State>
LRESULT AttachPropState(HWND hwnd, LPCWSTR prop, std::unique_ptr<State> state) {
    std::shared_ptr<State> kept(std::move(state));
    if (!KeepWindowState(hwnd, typeid(State), kept)) return -1;
    SetPropW(hwnd, prop, kept.get());
    return 0;
}

// WM_NCDESTROY: removes the property and frees the state under it.
template <class State>
LRESULT DeletePropState(HWND hwnd, LPCWSTR prop) {
    RemovePropW(hwnd, prop);
    DropWindowState(hwnd, typeid(State));
    return 0;
}

// WM_PAINT: `paint(hdc)` between BeginPaint and EndPaint, skipped when no DC could be had.
template <class Painter>
LRESULT PaintWindow(HWND hwnd, Painter&& paint) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc != nullptr) paint(hdc);
    EndPaint(hwnd, &ps);
    return 0;
}

// WM_SETFONT: keeps the font in `font` and repaints when the low word of `lParam` asks for it.
LRESULT StoreFont(HWND hwnd, HFONT& font, WPARAM wParam, LPARAM lParam);

}  // namespace platform
