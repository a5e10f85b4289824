// What a skinned window does with all of its parts at once: the screen rectangle of its
// visible bitmap parts, the window region they shape, and moving the parts by their anchors.
// Shared by the skinned dialogs and the track editor's skinned frame; `Parts` is any
// container of owning pointers to parts. UI thread only.
#pragma once

#include "jovixserv/skin/SkinPart.h"

namespace skin_parts {

inline LONG Width(const RECT& r) { return r.right - r.left; }
inline LONG Height(const RECT& r) { return r.bottom - r.top; }

// Screen coordinates of the union of the visible bitmap parts; empty when there is none.
template <class Parts>
RECT BitmapPartsRect(HWND hwnd, const Parts& parts) {
    RECT united{};
    for (const auto& part : parts) {
        if (part->m_kind != SKIN_PART_BITMAP || !part->IsVisible()) continue;
        RECT rect{};
        part->GetRect(&rect);
        ::UnionRect(&united, &united, &rect);
    }
    if (!::IsRectEmpty(&united) && hwnd != nullptr) {
        RECT window{};
        ::GetWindowRect(hwnd, &window);
        ::OffsetRect(&united, window.left, window.top);
    }
    return united;
}

// Sets the window region to the union of the visible bitmap parts' regions; with `fit`,
// first gives the window the parts' size (the WM_SIZE that follows rebuilds the region).
template <class Parts>
void RebuildRegion(HWND hwnd, const Parts& parts, bool fit, bool redraw) {
    if (hwnd == nullptr || !::IsWindow(hwnd)) return;
    if (fit) {
        const RECT united = BitmapPartsRect(hwnd, parts);
        RECT window{};
        ::GetWindowRect(hwnd, &window);
        if (Width(united) != Width(window) || Height(united) != Height(window)) {
            ::MoveWindow(hwnd, window.left, window.top, Width(united), Height(united), TRUE);
            return;
        }
    }
    if (parts.empty()) return;
    HRGN united = ::CreateRectRgn(0, 0, 0, 0);
    if (united == nullptr) return;
    SkinRegion piece(::CreateRectRgn(0, 0, 0, 0));
    for (const auto& part : parts) {
        if (part->m_kind != SKIN_PART_BITMAP || !part->IsVisible()) continue;
        if (piece && part->GetRegion(piece.get())) ::CombineRgn(united, united, piece.get(), RGN_OR);
    }
    ::SetWindowRgn(hwnd, united, redraw ? TRUE : FALSE);  // the window owns it now
}

// The index of the first part (in the order added) whose region holds the client point; -1.
template <class Parts>
int PartAt(const Parts& parts, POINT client) {
    int index = 0;
    for (const auto& part : parts) {
        if (part->HitTest(client.x, client.y)) return index;
        ++index;
    }
    return -1;
}

// Moves the parts by their anchors for a window of `size`. Without a visible bitmap part
// there is no frame of reference to move the others by.
template <class Parts>
void LayoutByAnchors(HWND hwnd, const Parts& parts, SIZE size) {
    const RECT united = BitmapPartsRect(hwnd, parts);
    if (::IsRectEmpty(&united)) return;
    const LONG dx = size.cx - Width(united);
    const LONG dy = size.cy - Height(united);
    if (dx == 0 && dy == 0) return;
    for (const auto& part : parts) part->MoveByAnchors(dx, dy);
}

}  // namespace skin_parts
