// Drawing and bookkeeping shared by the controls: their state object kept in the
// window's extra bytes, their font, and the frames, marks and focus dots they draw.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/controls/Controls.h"

namespace platform::controls {

// Extra window bytes of every control class: the state object at offset 0.
constexpr int kStateBytes = static_cast<int>(sizeof(LONG_PTR));

template <class State>
State* StateOf(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
}

// Makes the state on WM_NCCREATE and frees it on WM_NCDESTROY; the state of every other
// message, or null. The window's record owns it (KeepWindowState), so a window dropped
// without WM_NCDESTROY when its thread ends frees it too; the extra bytes point to it.
template <class State>
State* TrackState(HWND hwnd, UINT message) {
    if (message == WM_NCCREATE) {
        auto state = std::make_shared<State>();
        if (!KeepWindowState(hwnd, typeid(State), state)) return nullptr;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state.get()));
    } else if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, 0, 0);
        DropWindowState(hwnd, typeid(State));
        return nullptr;
    }
    return StateOf<State>(hwnd);
}

// The font a control draws with: the one set by WM_SETFONT, else the GUI font.
HFONT FontOr(HFONT font);
std::wstring WindowText(HWND hwnd);
void NotifyParent(HWND hwnd, WORD code);
// The messages buttons and statics answer alike: no background erase, the font kept in
// `font`, a repaint after new text or a change of the enabled state. True, with the
// answer in `result`, when `message` is one of them.
bool TextControlMessage(HWND hwnd, HFONT& font, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

using platform::FillSolid;
// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on the others.
void Frame3d(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
// A raised (button) or sunken (edit, check box) two-pixel edge.
void RaisedEdge(HDC hdc, const RECT& rect);
void SunkenEdge(HDC hdc, const RECT& rect);
// A dotted rectangle, every other pixel.
void FocusDots(HDC hdc, const RECT& rect);
// Text drawn transparent in the colour.
void Text(HDC hdc, HFONT font, const std::wstring& text, RECT rect, UINT format, COLORREF color);
SIZE TextSize(HDC hdc, HFONT font, const std::wstring& text);

}  // namespace platform::controls
