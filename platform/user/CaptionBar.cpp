/*
 * Paints a caption bar in memory and returns it as a surface; nothing here touches the screen.
 * Draw paints the header, the borders, the close box and the title into a temporary bitmap through
 * GDI, then copies the pixels into the surface. CloseBox works out where the box lies, and Draw
 * uses it too, so a caller that passes the same width gets the place that was painted. No state is
 * kept between calls: a change of title, width or box state needs a new picture.
 */
#include "platform/user/CaptionBar.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/user/controls/ControlDraw.h"

namespace platform {
namespace {

constexpr COLORREF kNight = RGB(0x10, 0x23, 0x3A);
constexpr COLORREF kHarbour = RGB(0x1E, 0x3D, 0x5F);
constexpr COLORREF kSky = RGB(0x2F, 0x5F, 0x90);
constexpr COLORREF kGlint = RGB(0x5B, 0x8C, 0xC0);
constexpr COLORREF kSnow = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kAmber = RGB(0xF5, 0xA5, 0x24);

// Moves each channel in a straight line from one colour to the other. Red from 47 to 30 at row 10
// of 21 gives 47 + (-170 / 21) = 39, as the division drops the fraction. A span of 0 counts as 1,
// which avoids a division by zero.
COLORREF Mix(COLORREF from, COLORREF to, int at, int span) {
    auto channel = [&](int a, int b) { return a + (b - a) * at / std::max(1, span); };
    return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
               channel(GetBValue(from), GetBValue(to)));
}

// LineTo leaves out the end point, which the callers' coordinates allow for. The old pen goes back
// first, because a pen must not be deleted while it is selected.
void Line(HDC hdc, int x0, int y0, int x1, int y1, COLORREF colour, int width) {
    HPEN pen = CreatePen(PS_SOLID, width, colour);
    HGDIOBJ old = SelectObject(hdc, pen);
    MoveToEx(hdc, x0, y0, nullptr);
    LineTo(hdc, x1, y1);
    SelectObject(hdc, old);
    DeleteObject(pen);
}

// The close box as a skinned button: a rounded square with a Night outline, Harbour (Sky
// under the pointer, Night pressed) with a Glint line at the top, and a cross in Snow
// (Amber and one pixel lower pressed).
void DrawCloseBox(HDC hdc, const RECT& box, CloseBoxState state) {
    const bool pressed = state == CloseBoxState::Pressed;
    const COLORREF fill = pressed ? kNight : state == CloseBoxState::Hot ? kSky : kHarbour;
    // The outline without its corner pixels, which keeps the corners round at this size.
    FillSolid(hdc, RECT{box.left + 1, box.top, box.right - 1, box.bottom}, kNight);
    FillSolid(hdc, RECT{box.left, box.top + 1, box.right, box.bottom - 1}, kNight);
    FillSolid(hdc, RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, fill);
    if (!pressed) Line(hdc, box.left + 3, box.top + 1, box.right - 3, box.top + 1, kGlint, 1);
    const int drop = pressed ? 1 : 0;
    const COLORREF mark = pressed ? kAmber : kSnow;
    Line(hdc, box.left + 5, box.top + 5 + drop, box.right - 5, box.bottom - 5 + drop, mark, 2);
    // The mirror image of the stroke above. In a box 16 wide that one runs from 5 to 11, and 15 -
    // x turns this into 10 to 4, hence the uneven offsets.
    Line(hdc, box.right - 6, box.top + 5 + drop, box.left + 4, box.bottom - 5 + drop, mark, 2);
}

}  // namespace

RECT CaptionBar::CloseBox(int width) {
    // (22 - 16) / 2 leaves 3 pixels above and below, the same as at the right. A bar 200 wide has
    // its box from 181 to 197 across and 3 to 19 down.
    const int top = (kHeight - kBox) / 2;
    return RECT{width - 3 - kBox, top, width - 3, top + kBox};
}

std::shared_ptr<Surface> CaptionBar::Draw(int width, const std::wstring& title, bool closeBox, CloseBoxState state) {
    width = std::max(1, width);
    auto picture = Surface::Create(width, kHeight);
    if (!picture) return nullptr;
    BITMAPINFO info{};
    // The negative height puts the top row first in memory, as the copy loop below expects.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (hdc == nullptr || bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (hdc != nullptr) DeleteDC(hdc);
        return nullptr;
    }
    HGDIOBJ oldBitmap = SelectObject(hdc, bitmap);
    // The header: Sky at the top shading to Harbour, a Night outline, a Glint line under it.
    for (int y = 0; y < kHeight; ++y) FillSolid(hdc, RECT{0, y, width, y + 1}, Mix(kSky, kHarbour, y, kHeight - 1));
    FillSolid(hdc, RECT{0, 0, width, 1}, kNight);
    FillSolid(hdc, RECT{0, kHeight - 1, width, kHeight}, kNight);
    FillSolid(hdc, RECT{0, 0, 1, kHeight}, kNight);
    FillSolid(hdc, RECT{width - 1, 0, width, kHeight}, kNight);
    FillSolid(hdc, RECT{2, 1, width - 2, 2}, kGlint);
    RECT text{8, 1, width - 8, kHeight - 1};
    if (closeBox) {
        const RECT box = CloseBox(width);
        DrawCloseBox(hdc, box, state);
        // The title ends 4 pixels before the box, so a long one is cut with an ellipsis and does
        // not run under it.
        text.right = box.left - 4;
    }
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"DejaVu Sans");
    controls::Text(hdc, font, title, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                   kSnow);
    DeleteObject(font);
    const auto* from = static_cast<const std::uint32_t*>(bits);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < width; ++x)
            picture->Set(x, y, from[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] | 0xFF000000u);
    // The pixels belong to the bitmap, so it is deleted only after the copy, and only once it is
    // no longer selected.
    SelectObject(hdc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(hdc);
    return picture;
}

}  // namespace platform
