// The header control: items side by side from the left, each drawn as a raised button
// with its text and sort arrow; a click on an item tells the parent (HDN_ITEMCLICK).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"

namespace platform {
namespace {

// The window property under which the state hangs. Attaching, looking up and deleting must all use
// this same name.
constexpr const wchar_t* kStateProp = L"DezoduHeader";

// Items have no stored position: it follows from the widths of those before. An item of width 0
// keeps its index but is neither drawn nor clickable.
struct HeaderItem {
    std::wstring text;
    int width = 0;
    int format = HDF_LEFT | HDF_STRING;
    LPARAM param = 0;
};

struct HeaderState {
    std::vector<HeaderItem> items;
    HFONT font = nullptr;  // WM_SETFONT's (the list passes its own on); not owned
};

// There is no state until WM_CREATE attaches it, and none after WM_NCDESTROY, while messages
// arrive outside that span too; hence the null tests in HeaderProc.
HeaderState* StateOf(HWND hwnd) { return PropState<HeaderState>(hwnd, kStateProp); }

// Adds up the widths before the item: with 50, 80 and 40, item 2 reaches from 130 to 170. The
// index must be valid, as it is not checked here, and the right edge may lie beyond the client
// area.
RECT ItemRect(const HeaderState& state, int index, const RECT& client) {
    int left = 0;
    for (int i = 0; i < index; ++i) left += state.items[static_cast<size_t>(i)].width;
    return RECT{left, 0, left + state.items[static_cast<size_t>(index)].width, client.bottom};
}

void SortArrow(HDC hdc, const RECT& item, bool up) {
    // A small filled triangle at the right of the item.
    const int cx = item.right - 10;
    const int cy = (item.top + item.bottom) / 2;
    // Four rows, 1, 3, 5 and 7 pixels wide. Upwards the narrow row is at the top; downwards the
    // rows are laid from the bottom up, so both arrows cover the same four pixel rows.
    for (int row = 0; row < 4; ++row) {
        const int y = up ? cy - 2 + row : cy + 1 - row;
        FillSolid(hdc, RECT{cx - row, y, cx + row + 1, y + 1}, ControlShadow());
    }
}

void Paint(HWND hwnd, HDC hdc, const HeaderState& state) {
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(hdc, client, ControlFace());
    for (int i = 0; i < static_cast<int>(state.items.size()); ++i) {
        const HeaderItem& item = state.items[static_cast<size_t>(i)];
        const RECT r = ItemRect(state, i, client);
        if (r.right <= r.left) continue;
        Frame3d(hdc, r, ControlLight(), ControlShadow());
        // Leaves 18 pixels free for an arrow: in an item ending at 100 the text stops at 82, while
        // the arrow is centred on 90 and begins at 87.
        RECT text{r.left + 6, r.top, r.right - ((item.format & (HDF_SORTUP | HDF_SORTDOWN)) != 0 ? 18 : 6), r.bottom};
        const UINT align = (item.format & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                           : (item.format & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                           : DT_LEFT;
        DrawLine(hdc, item.text, text, ControlText(), align);
        // If both sort bits are set, the upward arrow is drawn.
        if ((item.format & HDF_SORTUP) != 0) SortArrow(hdc, r, true);
        else if ((item.format & HDF_SORTDOWN) != 0) SortArrow(hdc, r, false);
    }
}

// Takes over just the fields named in the mask. A new item therefore keeps its defaults for the
// rest, and HDM_SETITEMW leaves the rest of an existing item alone.
void Apply(HeaderItem& item, const HDITEMW& from) {
    if ((from.mask & HDI_TEXT) != 0) item.text = from.pszText != nullptr ? from.pszText : L"";
    // No negative widths, as they would make the items after this one overlap those before it in
    // ItemRect.
    if ((from.mask & HDI_WIDTH) != 0) item.width = std::max(0, from.cxy);
    if ((from.mask & HDI_FORMAT) != 0) item.format = from.fmt;
    if ((from.mask & HDI_LPARAM) != 0) item.param = from.lParam;
}

LRESULT CALLBACK HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HeaderState* state = StateOf(hwnd);
    switch (message) {
        case WM_CREATE: return AttachPropState(hwnd, kStateProp, std::make_unique<HeaderState>());
        case WM_NCDESTROY: return DeletePropState<HeaderState>(hwnd, kStateProp);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            return PaintWindow(hwnd, [&](HDC hdc) {
                if (state == nullptr) return;
                // Selected here, so that Paint draws its text in the header's font; the old font
                // goes back before the DC is given up.
                const HGDIOBJ old = SelectObject(hdc, controls::FontOr(state->font));
                Paint(hwnd, hdc, *state);
                SelectObject(hdc, old);
            });
        case WM_SETFONT:
            if (state == nullptr) return 0;
            return StoreFont(hwnd, state->font, wParam, lParam);
        case WM_GETFONT: return state != nullptr ? reinterpret_cast<LRESULT>(state->font) : 0;
        case WM_LBUTTONUP: {
            if (state == nullptr) return 0;
            RECT client{};
            GetClientRect(hwnd, &client);
            // The coordinates are signed 16-bit values; without the casts a point left of or above
            // the window would look far to the right or below.
            const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            for (int i = 0; i < static_cast<int>(state->items.size()); ++i) {
                const RECT r = ItemRect(*state, i, client);
                // The right edge does not belong to an item, so with widths 50 and 80 a click at x
                // = 50 hits item 1, and no point hits two items.
                if (PtInRect(&r, pt)) {
                    NMHEADERW nm{};
                    nm.iItem = i;
                    nm.iButton = 0;
                    // The parent may insert or delete items while it handles this, so the loop
                    // ends right after it and does not touch the items again.
                    SendNotify(hwnd, HDN_ITEMCLICKW, &nm.hdr);
                    break;
                }
            }
            return 0;
        }
        case HDM_GETITEMCOUNT: return state != nullptr ? static_cast<LRESULT>(state->items.size()) : -1;
        case HDM_INSERTITEMW: {
            const auto* from = reinterpret_cast<const HDITEMW*>(lParam);
            if (state == nullptr || from == nullptr) return -1;
            // An index past the end appends. The index actually used is returned, which may be
            // smaller than the one asked for.
            const size_t at = std::min(static_cast<size_t>(wParam), state->items.size());
            HeaderItem item;
            Apply(item, *from);
            state->items.insert(state->items.begin() + static_cast<std::ptrdiff_t>(at), item);
            InvalidateRect(hwnd, nullptr, TRUE);
            return static_cast<LRESULT>(at);
        }
        case HDM_DELETEITEM:
            if (state == nullptr || wParam >= state->items.size()) return FALSE;
            // The items behind it move up, so their indices drop by one and they are drawn further
            // left.
            state->items.erase(state->items.begin() + static_cast<std::ptrdiff_t>(wParam));
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case HDM_GETITEMW: {
            auto* to = reinterpret_cast<HDITEMW*>(lParam);
            if (state == nullptr || to == nullptr || wParam >= state->items.size()) return FALSE;
            const HeaderItem& item = state->items[wParam];
            // The text is copied into the caller's own buffer, whose size is passed along; the
            // other fields are filled in only as the mask asks.
            if ((to->mask & HDI_TEXT) != 0) CopyOut(item.text, to->pszText, to->cchTextMax);
            if ((to->mask & HDI_WIDTH) != 0) to->cxy = item.width;
            if ((to->mask & HDI_FORMAT) != 0) to->fmt = item.format;
            if ((to->mask & HDI_LPARAM) != 0) to->lParam = item.param;
            return TRUE;
        }
        case HDM_SETITEMW: {
            const auto* from = reinterpret_cast<const HDITEMW*>(lParam);
            if (state == nullptr || from == nullptr || wParam >= state->items.size()) return FALSE;
            Apply(state->items[wParam], *from);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case HDM_GETITEMRECT: {
            auto* out = reinterpret_cast<RECT*>(lParam);
            if (state == nullptr || out == nullptr || wParam >= state->items.size()) return FALSE;
            RECT client{};
            GetClientRect(hwnd, &client);
            *out = ItemRect(*state, static_cast<int>(wParam), client);
            return TRUE;
        }
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterHeaderClass() {
    // Has to run before the first header is created. CS_GLOBALCLASS makes the class available to
    // all modules of the process, not just the one that registers it.
    RegisterControlClass(HeaderProc, WC_HEADERW, CS_GLOBALCLASS);
}

}  // namespace platform
