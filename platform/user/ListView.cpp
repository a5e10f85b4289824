// The list view and header controls.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"

namespace {

// The window property that holds a list window's ListState pointer.
constexpr const wchar_t* kStateProp = L"DezoduListView";

// What one list window keeps. It is allocated in WM_CREATE, reached through the window property
// and deleted in WM_NCDESTROY. `header` stays null when the style asks for no column header.
struct ListState {
    COLORREF background = RGB(255, 255, 255);
    COLORREF text = RGB(0, 0, 0);
    std::vector<std::wstring> items;
    HWND header = nullptr;
};

// Null for messages that arrive before WM_CREATE has stored the state or after WM_NCDESTROY has
// removed it, hence the null checks in ListProc.
ListState* StateOf(HWND hwnd) { return static_cast<ListState*>(GetPropW(hwnd, kStateProp)); }

void PaintItems(HDC hdc, const ListState& state) {
    // Rows start below the header if there is one: item i is drawn at the header height plus i
    // times kListRowHeight.
    int y = state.header != nullptr ? kListHeaderHeight : 0;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, state.text);
    for (const auto& item : state.items) {
        TextOutW(hdc, 2, y, item.c_str(), static_cast<int>(item.size()));
        y += kListRowHeight;
    }
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ListState* state = StateOf(hwnd);
    switch (message) {
        case WM_CREATE: {
            auto owned = std::make_unique<ListState>();
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // Only the report view has column headers, and LVS_NOCOLUMNHEADER turns them off even
            // there.
            if ((create->style & LVS_TYPEMASK) == LVS_REPORT && (create->style & LVS_NOCOLUMNHEADER) == 0) {
                owned->header = CreateWindowExW(0, WC_HEADERW, L"", WS_CHILD | WS_VISIBLE, 0, 0, create->cx,
                                                kListHeaderHeight, hwnd, nullptr, nullptr, nullptr);
            }
            // The property takes ownership only here, after the header exists, so messages the
            // list gets while the header is being created still find no state.
            SetPropW(hwnd, kStateProp, owned.release());
            return 0;
        }
        case WM_NCDESTROY:
            delete state;
            RemovePropW(hwnd, kStateProp);
            return 0;
        // Returns 1 once the background is filled, and 0, meaning not erased, while there is no
        // state.
        case WM_ERASEBKGND: {
            if (state == nullptr) return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            HBRUSH brush = CreateSolidBrush(state->background);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            DeleteObject(brush);
            return 1;
        }
        case WM_PAINT: {
            if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
            // A device context in wParam is drawn into directly. BeginPaint is not called on this
            // path, so the window is validated by hand; otherwise WM_PAINT would keep coming.
            if (wParam != 0) {
                PaintItems(reinterpret_cast<HDC>(wParam), *state);
                ValidateRect(hwnd, nullptr);
                return 0;
            }
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            PaintItems(hdc, *state);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case LVM_GETBKCOLOR: return state != nullptr ? static_cast<LRESULT>(state->background) : 0;
        // The colour messages only store the value and invalidate nothing, so a new colour shows
        // when the list is next painted.
        case LVM_SETBKCOLOR:
            if (state == nullptr) return FALSE;
            state->background = static_cast<COLORREF>(lParam);
            return TRUE;
        case LVM_SETTEXTCOLOR:
            if (state == nullptr) return FALSE;
            state->text = static_cast<COLORREF>(lParam);
            return TRUE;
        case LVM_GETITEMCOUNT: return state != nullptr ? static_cast<LRESULT>(state->items.size()) : 0;
        case LVM_DELETEALLITEMS:
            if (state == nullptr) return FALSE;
            state->items.clear();
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETHEADER: return state != nullptr ? reinterpret_cast<LRESULT>(state->header) : 0;
        case LVM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (state == nullptr || item == nullptr || item->iItem < 0) return -1;
            // An index past the end appends: with 3 items, iItem 10 inserts at 3, and 3 is
            // returned. Negative indexes were refused above, so the cast cannot wrap.
            const size_t at = std::min(static_cast<size_t>(item->iItem), state->items.size());
            // The text is copied, so the caller's buffer need not outlive the call. Without
            // LVIF_TEXT or a text pointer the item is empty.
            const std::wstring text = (item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr ? item->pszText : L"";
            state->items.insert(state->items.begin() + static_cast<std::ptrdiff_t>(at), text);
            InvalidateRect(hwnd, nullptr, TRUE);
            return static_cast<LRESULT>(at);
        }
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The header is a plain light grey bar: it draws no columns and leaves all but WM_PAINT to the
// default procedure.
LRESULT CALLBACK HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void InitCommonControls() {
    // The initialiser of a local static runs once, even if several threads arrive together, so
    // repeated calls do not register the classes again.
    static const bool registered = [] {
        WNDCLASSW list{};
        list.lpfnWndProc = ListProc;
        list.lpszClassName = WC_LISTVIEWW;
        list.style = CS_DBLCLKS | CS_GLOBALCLASS;
        WNDCLASSW header{};
        header.lpfnWndProc = HeaderProc;
        header.lpszClassName = WC_HEADERW;
        header.style = CS_GLOBALCLASS;
        return RegisterClassW(&list) != 0 && RegisterClassW(&header) != 0;
    }();
    (void)registered;
}
