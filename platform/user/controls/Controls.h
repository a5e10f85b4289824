// Inside the control area: class registration and small drawing helpers shared by the
// controls.
#pragma once

#include <string>

#include "platform/user/CommCtrl.h"

namespace platform {

void RegisterHeaderClass();
void RegisterListViewClass();
void RegisterTabControlClass();
void RegisterToolTipClass();
void RegisterStatusBarClass();

// Colours of the controls.
constexpr COLORREF kControlFace = RGB(192, 192, 192);
constexpr COLORREF kControlLight = RGB(255, 255, 255);
constexpr COLORREF kControlShadow = RGB(128, 128, 128);
constexpr COLORREF kControlText = RGB(0, 0, 0);
constexpr COLORREF kHighlight = RGB(51, 153, 255);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr COLORREF kHotText = RGB(0, 102, 204);

void FillSolid(HDC hdc, const RECT& rect, COLORREF color);
// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on the others.
void Frame3d(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
// One line of text in `rect`, clipped, vertically centred; DT_* alignment in `format`.
void DrawLine(HDC hdc, const std::wstring& text, RECT rect, COLORREF color, UINT format = DT_LEFT);
// Copies `text` into a caller's buffer of `size` characters, cut to fit; the length copied.
int CopyOut(const std::wstring& text, LPWSTR buffer, int size);

}  // namespace platform
