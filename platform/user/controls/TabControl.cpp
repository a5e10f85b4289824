// The tab control: tabs side by side along the top, the selected one joined to the
// frame of the display area below. A click on another tab asks the parent
// (TCN_SELCHANGING, refused by a nonzero answer), selects it and tells the parent
// (TCN_SELCHANGE); TCM_SETCURSEL selects without notifications.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/user/controls/Controls.h"

namespace platform {
namespace {

// Keeps a row of tabs with one selected, draws them and turns clicks, arrow keys and TCM_ messages
// into changes. TabProc fetches the TabState attached at WM_CREATE and hands it to the helpers.
// TabRect works out a tab's place for Paint, HitTab and TCM_GETITEMRECT alike. Clicks, keys and
// TCM_SETCURSEL change the selection through Select, while inserting and deleting adjust the
// selected index themselves. That index is -1 exactly while there are no tabs.
constexpr const wchar_t* kStateProp = L"DezoduTabControl";
constexpr int kTabPadding = 6;
constexpr int kMinTabWidth = 40;
constexpr WPARAM kVkLeft = 0x25;
constexpr WPARAM kVkRight = 0x27;

struct Tab {
    std::wstring text;
    int image = -1;
    LPARAM param = 0;
};

struct TabState {
    std::vector<Tab> tabs;
    int selected = -1;
};

TabState* StateOf(HWND hwnd) { return PropState<TabState>(hwnd, kStateProp); }
int Count(const TabState& s) { return static_cast<int>(s.tabs.size()); }

// The text's width plus padding on both sides, but at least kMinTabWidth: a text 20 pixels wide
// gives 40 (32 is too narrow), one of 50 gives 62.
int TabWidth(HWND hwnd, const Tab& tab) {
    HDC hdc = GetDC(hwnd);
    SIZE extent{};
    GetTextExtentPoint32W(hdc, tab.text.c_str(), static_cast<int>(tab.text.size()), &extent);
    ReleaseDC(hwnd, hdc);
    return std::max<int>(kMinTabWidth, extent.cx + 2 * kTabPadding);
}

// Adds up the widths of the tabs before `index`, measured afresh on each call, so a changed text
// moves its neighbours without further bookkeeping. With widths 40 and 62 the tabs span 2 to 42
// and 42 to 104. `index` must be valid.
RECT TabRect(HWND hwnd, const TabState& s, int index) {
    LONG left = kTabBorder;
    for (int i = 0; i < index; ++i) left += TabWidth(hwnd, s.tabs[static_cast<size_t>(i)]);
    return RECT{left, 0, left + TabWidth(hwnd, s.tabs[static_cast<size_t>(index)]), kTabRowHeight};
}

int HitTab(HWND hwnd, const TabState& s, POINT pt) {
    for (int i = 0; i < Count(s); ++i) {
        const RECT r = TabRect(hwnd, s, i);
        // PtInRect leaves out the right edge, so x = 42 in that example belongs to the second tab
        // only.
        if (PtInRect(&r, pt)) return i;
    }
    return -1;
}

void Paint(HWND hwnd, HDC hdc, const TabState& s) {
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(hdc, RECT{0, 0, client.right, kTabRowHeight}, ControlFace());
    const RECT page{0, kTabRowHeight, client.right, client.bottom};
    FillSolid(hdc, page, GetSysColor(COLOR_WINDOW));
    Frame3d(hdc, page, ControlLight(), ControlShadow());
    for (int i = 0; i < Count(s); ++i) {
        RECT r = TabRect(hwnd, s, i);
        const bool selected = i == s.selected;
        // Tabs that are not selected start 2 pixels lower, which makes the selected one stand out.
        if (!selected) r.top += 2;
        // The selected tab reaches one pixel into the page and covers the frame's top line there,
        // which joins the two. The page's frame must therefore be drawn before the tabs.
        FillSolid(hdc, RECT{r.left, r.top, r.right, r.bottom + (selected ? 1 : 0)}, selected ? GetSysColor(COLOR_WINDOW) : ControlFace());
        FillSolid(hdc, RECT{r.left, r.top, r.right, r.top + 1}, ControlLight());
        FillSolid(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, ControlLight());
        FillSolid(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, ControlShadow());
        DrawLine(hdc, s.tabs[static_cast<size_t>(i)].text, RECT{r.left + kTabPadding, r.top, r.right - kTabPadding, r.bottom},
                 ControlText(), DT_CENTER);
    }
}

// An index out of range or already selected does nothing, so the arrow keys can pass selected - 1
// or selected + 1 and stop at either end by themselves.
void Select(HWND hwnd, TabState& s, int index, bool notify) {
    if (index < 0 || index >= Count(s) || index == s.selected) return;
    NMHDR nm{};
    if (notify && SendNotify(hwnd, TCN_SELCHANGING, &nm) != 0) return;
    // The parent may have destroyed the control or deleted tabs while it handled TCN_SELCHANGING.
    // IsWindow comes first because the state goes with the window.
    if (!IsWindow(hwnd) || index >= Count(s)) return;
    s.selected = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    // Sent after the index is stored, so a parent that asks TCM_GETCURSEL in its handler gets the
    // new tab.
    if (notify) SendNotify(hwnd, TCN_SELCHANGE, &nm);
}

// Changes only the fields named in the mask: TCM_SETITEMW with TCIF_TEXT alone keeps the image and
// the param. A null text with TCIF_TEXT clears it.
void Apply(Tab& tab, const TCITEMW& from) {
    if ((from.mask & TCIF_TEXT) != 0) tab.text = from.pszText != nullptr ? from.pszText : L"";
    if ((from.mask & TCIF_IMAGE) != 0) tab.image = from.iImage;
    if ((from.mask & TCIF_PARAM) != 0) tab.param = from.lParam;
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TabState* state = StateOf(hwnd);
    if (state == nullptr && message != WM_CREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CREATE: return AttachPropState(hwnd, kStateProp, std::make_unique<TabState>());
        case WM_NCDESTROY: return DeletePropState<TabState>(hwnd, kStateProp);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { Paint(hwnd, hdc, *state); });
        case WM_LBUTTONDOWN: {
            const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            const int tab = HitTab(hwnd, *state, pt);
            if (tab >= 0) {
                if (GetFocus() != hwnd) SetFocus(hwnd);
                Select(hwnd, *state, tab, true);
            }
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == kVkLeft) Select(hwnd, *state, state->selected - 1, true);
            else if (wParam == kVkRight) Select(hwnd, *state, state->selected + 1, true);
            return 0;
        case TCM_GETITEMCOUNT: return Count(*state);
        case TCM_INSERTITEMW: {
            const auto* from = reinterpret_cast<const TCITEMW*>(lParam);
            if (from == nullptr || static_cast<int>(wParam) < 0 || Count(*state) >= 1000) return -1;
            // A position past the end appends: 99 with three tabs inserts at 3, and that is the
            // index returned.
            const int at = std::min(static_cast<int>(wParam), Count(*state));
            Tab tab;
            Apply(tab, *from);
            state->tabs.insert(state->tabs.begin() + at, tab);
            // The first tab becomes the selected one without a notification. Later, a tab inserted
            // at or before the selected one moves the index along, so the same tab stays selected:
            // selected 1, insert at 0, selected 2.
            if (state->selected < 0) state->selected = 0;
            else if (at <= state->selected && Count(*state) > 1) ++state->selected;
            InvalidateRect(hwnd, nullptr, TRUE);
            return at;
        }
        case TCM_SETITEMW: {
            const auto* from = reinterpret_cast<const TCITEMW*>(lParam);
            const int i = static_cast<int>(wParam);
            if (from == nullptr || i < 0 || i >= Count(*state)) return FALSE;
            Apply(state->tabs[static_cast<size_t>(i)], *from);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TCM_GETITEMW: {
            auto* to = reinterpret_cast<TCITEMW*>(lParam);
            const int i = static_cast<int>(wParam);
            if (to == nullptr || i < 0 || i >= Count(*state)) return FALSE;
            const Tab& tab = state->tabs[static_cast<size_t>(i)];
            // Text goes into the caller's own buffer, so pszText and cchTextMax must be set before
            // the call.
            if ((to->mask & TCIF_TEXT) != 0) CopyOut(tab.text, to->pszText, to->cchTextMax);
            if ((to->mask & TCIF_IMAGE) != 0) to->iImage = tab.image;
            if ((to->mask & TCIF_PARAM) != 0) to->lParam = tab.param;
            return TRUE;
        }
        case TCM_DELETEITEM: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= Count(*state)) return FALSE;
            state->tabs.erase(state->tabs.begin() + i);
            // Deleting the selected tab selects the first one left, or none, without telling the
            // parent. Deleting an earlier one shifts the index: selected 2, delete 0, selected 1.
            if (state->selected == i) state->selected = state->tabs.empty() ? -1 : 0;
            else if (state->selected > i) --state->selected;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            state->tabs.clear();
            state->selected = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case TCM_GETITEMRECT: {
            auto* out = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (out == nullptr || i < 0 || i >= Count(*state)) return FALSE;
            *out = TabRect(hwnd, *state, i);
            return TRUE;
        }
        case TCM_GETCURSEL: return state->selected;
        case TCM_SETCURSEL: {
            // Read before Select overwrites it. A valid index means there are tabs and thus a
            // selection, so -1 is returned only for an index out of range.
            const int previous = state->selected;
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= Count(*state)) return -1;
            Select(hwnd, *state, i, false);
            return previous;
        }
        case TCM_HITTEST: {
            auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
            if (info == nullptr) return -1;
            const int tab = HitTab(hwnd, *state, info->pt);
            info->flags = tab >= 0 ? TCHT_ONITEM : TCHT_NOWHERE;
            return tab;
        }
        case TCM_ADJUSTRECT: {
            // FALSE: window rectangle to display area; TRUE: display area to window rectangle.
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (rect == nullptr) return 0;
            // The sign turns the same four sums round. A window rectangle of 0, 0, 200, 100
            // becomes the display area 2, 22, 198, 98, and the reverse call gives the first one
            // back.
            const int sign = wParam != 0 ? -1 : 1;
            rect->left += sign * kTabBorder;
            rect->right -= sign * kTabBorder;
            rect->top += sign * (kTabRowHeight + kTabBorder);
            rect->bottom -= sign * kTabBorder;
            return 0;
        }
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTabControlClass() {
    RegisterControlClass(TabProc, WC_TABCONTROLW, CS_GLOBALCLASS | CS_DBLCLKS);
}

}  // namespace platform
