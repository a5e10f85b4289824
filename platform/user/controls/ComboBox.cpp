// The combo box class as a drop-down list (the style CBS_DROPDOWNLIST; CBS_SORT keeps
// the entries in case-blind order): a box showing the selected entry and an arrow, and a
// popup list ("ComboLBox") shown below it. With CBS_DROPDOWN an edit takes the place of
// the shown entry: the user may type any text, and a choice from the list fills it. The user picks by the list, by the arrow keys
// or by typing an entry's first letter; each change made by the user sends
// CBN_SELCHANGE. CB_SETCURSEL changes the selection without a notification.
// WS_VSCROLL given to the combo box belongs to its list: the closed box never shows a
// scroll bar, and the list shows one when it holds more entries than it shows at once.
// The open list keeps the highlighted entry in view; the wheel scrolls it.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/user/controls/ControlClasses.h"
#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"
#include "platform/user/ScrollBar.h"
#include "platform/user/WindowState.h"

namespace platform::controls {
namespace {

// Runs a combo box as up to three cooperating windows: the box (ComboProc), a popup list that
// exists while dropped down (ComboListProc) and, for CBS_DROPDOWN, an edit child whose messages
// pass through ComboEditProc first. All three work on the one ComboState of the box; the popup
// finds it through ListState and the edit through its parent. `state.list` is the mark of an open
// list: OpenList sets it and CloseList clears it before destroying the popup, so late messages
// from the popup are ignored. Choices by the user go through Choose, which updates the state
// before it notifies the parent.
constexpr int kArrowWidth = 17;
// Upper limit on the rows of an open list; the height asked for at creation can lower it further.
constexpr int kMaxVisibleItems = 8;

// `data` is the program's own value for the entry; the combo box stores it and hands it back
// without reading it.
struct Item {
    std::wstring text;
    LPARAM data = 0;
};

// `selected` is either -1 or a valid index into `items`. Painting, FillEdit and the text messages
// index with it after testing only for a negative value, so each change to `items` has to keep it
// right.
struct ComboState {
    std::vector<Item> items;
    int selected = -1;
    HFONT font = nullptr;
    bool focused = false;
    HWND list = nullptr;  // the popup list while dropped down
    int hot = -1;         // the list's highlighted entry
    int top = 0;          // the list's first entry shown
    bool listBar = false; // made with WS_VSCROLL: the list scrolls with a bar
    bool scrolling = false;  // the list's bar runs its loop (it takes the mouse meanwhile)
    int listHeight = 0;   // the height asked for at creation, which includes the list's
    HWND edit = nullptr;  // CBS_DROPDOWN: the edit child
    WNDPROC editProc = nullptr;
    bool fillingEdit = false;  // the combo itself is setting the edit's text
};

// Given to the edit as its control id; ComboProc recognises the edit by its window handle and not
// by this number.
constexpr int kEditId = 1001;

// The low two bits hold one value, not flags: CBS_DROPDOWN is 2 and CBS_DROPDOWNLIST is 3. Testing
// the bit alone would take 3 for editable too, since 3 & 2 is 2.
bool Editable(HWND combo) { return (GetWindowLongPtrW(combo, GWL_STYLE) & 3) == CBS_DROPDOWN; }

// Links the popup to its combo box. It stays null until OpenList fills it in, so messages sent
// while the popup is being created get default handling.
struct ListState {
    HWND combo = nullptr;
};

ComboState* Combo(HWND combo) { return StateOf<ComboState>(combo); }

// Measures the current font in a memory device context and adds two pixels, so a text 16 high
// gives rows of 18. The result is at least 1 because other functions divide by it.
int ItemHeight(const ComboState& state) {
    HDC hdc = CreateCompatibleDC(nullptr);
    const SIZE size = TextSize(hdc, state.font, L"");
    DeleteDC(hdc);
    return std::max<int>(1, size.cy + 2);
}

// The entries the open list shows at once.
int RowsShown(HWND list, const ComboState& state) {
    RECT client{};
    GetClientRect(list, &client);
    // The two pixels are the list's frame lines: a client height of 146 with rows of 18 gives 144
    // / 18 = 8. Only whole rows count, and a very low list still counts as one row.
    return std::max(1, static_cast<int>(client.bottom - 2) / ItemHeight(state));
}

// Scrolls the open list so that its first entry shown is `top` (kept within the entries).
void ScrollListTo(ComboState& state, int top) {
    if (state.list == nullptr) return;
    const int count = static_cast<int>(state.items.size());
    // The last page stays full: with 20 entries and 8 rows `top` ends at 12. When the entries all
    // fit, it is 0. Callers may therefore pass values beyond either end.
    top = std::clamp(top, 0, std::max(0, count - RowsShown(state.list, state)));
    if (top == state.top) return;
    state.top = top;
    if (state.listBar) SetScrollPos(state.list, SB_VERT, top, TRUE);
    InvalidateRect(state.list, nullptr, FALSE);
}

// Scrolls the open list just enough to show the highlighted entry.
void ShowHot(ComboState& state) {
    if (state.list == nullptr || state.hot < 0) return;
    const int rows = RowsShown(state.list, state);
    // A highlight above the view becomes the first row, one below it the last: with 8 rows from 0
    // and entry 10 highlighted, `top` becomes 10 - 8 + 1 = 3.
    if (state.hot < state.top) ScrollListTo(state, state.hot);
    else if (state.hot >= state.top + rows) ScrollListTo(state, state.hot - rows + 1);
}

// Compares character by character in lower case, without regard to language rules; a text that is
// the beginning of another comes before it.
bool Less(const std::wstring& a, const std::wstring& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
    });
}

// Equality is derived from the same order that sorts the entries, so "OK" and "ok" are one text
// for both sorting and searching.
bool SameText(const std::wstring& a, const std::wstring& b) { return !Less(a, b) && !Less(b, a); }

// The box is as high as one entry; what the creator asked for beyond that is the list's.
void FitBox(HWND combo, const ComboState& state) {
    RECT r{};
    GetWindowRect(combo, &r);
    // Three pixels above and three below the row, the same inset that PaintBox and LayoutEdit use:
    // a row of 18 gives a box of 24.
    const int height = ItemHeight(state) + 6;
    if (r.bottom - r.top != height)
        SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Does nothing when no list is open, so callers need not test first and each closing sends at most
// one CBN_CLOSEUP.
void CloseList(HWND combo, ComboState& state, bool notify) {
    if (state.list == nullptr) return;
    HWND list = state.list;
    // Cleared before the capture is released and the window destroyed. Both send messages to the
    // popup, and ComboListProc would otherwise take the lost capture as a reason to close the list
    // again.
    state.list = nullptr;
    if (GetCapture() == list) ReleaseCapture();
    DestroyWindow(list);
    InvalidateRect(combo, nullptr, FALSE);
    if (notify) NotifyParent(combo, CBN_CLOSEUP);
}

// Puts the selected entry's text into the edit of a CBS_DROPDOWN combo box.
void FillEdit(ComboState& state) {
    if (state.edit == nullptr) return;
    // The edit reports EN_CHANGE while its text is being set. The flag keeps ComboProc from
    // passing that on as CBN_EDITCHANGE, which is meant for changes from elsewhere.
    state.fillingEdit = true;
    const std::wstring text = state.selected >= 0 ? state.items[static_cast<size_t>(state.selected)].text : L"";
    SetWindowTextW(state.edit, text.c_str());
    // Selects the whole text, so that the next typed character replaces it.
    SendMessageW(state.edit, EM_SETSEL, 0, -1);
    state.fillingEdit = false;
}

void LayoutEdit(HWND combo, const ComboState& state) {
    if (state.edit == nullptr) return;
    RECT client{};
    GetClientRect(combo, &client);
    // Leaves room for the border and the arrow: a client width of 120 gives 120 - 6 - 17 = 97, so
    // the edit ends at 100 and the arrow begins at 101. The lower limit of 1 keeps the size
    // positive in a tiny box.
    MoveWindow(state.edit, 3, 3, std::max<LONG>(1, client.right - 6 - kArrowWidth), std::max<LONG>(1, client.bottom - 6),
               TRUE);
}

// A choice made by the user.
void Choose(HWND combo, ComboState& state, int index) {
    // Callers rely on this test and pass unchecked results, such as count - 1, which is -1 for an
    // empty list. Choosing the entry already selected sends no notification.
    if (index < 0 || index >= static_cast<int>(state.items.size()) || index == state.selected) return;
    state.selected = index;
    FillEdit(state);
    InvalidateRect(combo, nullptr, FALSE);
    // Sent last, so that a parent asking for the selection or the text gets the new one.
    NotifyParent(combo, CBN_SELCHANGE);
}

void OpenList(HWND combo, ComboState& state) {
    if (state.list != nullptr) return;
    // Sent before the entries are counted, so that the parent can still fill the list in reply.
    NotifyParent(combo, CBN_DROPDOWN);
    RECT box{};
    GetWindowRect(combo, &box);
    // An empty list opens with one blank row.
    const int count = std::clamp<int>(static_cast<int>(state.items.size()), 1, kMaxVisibleItems);
    int height = count * ItemHeight(state) + 2;
    // What is left of the height asked for at creation once the closed box is taken off. With 100
    // asked, a box of 24 and rows of 18 this is 76, which cuts the 146 of eight rows down to 76.
    const int asked = state.listHeight - (box.bottom - box.top);
    // When less than about one row remains, the creator gave in effect only the height of the box,
    // and the limit on rows applies alone.
    if (asked > ItemHeight(state) + 2) height = std::min(height, asked);
    state.hot = state.selected;
    state.top = 0;
    // The same formula as RowsShown, needed here before the window exists: (76 - 2) / 18 gives 4
    // rows. Ten entries then need the bar, if the combo box was made with one.
    const int rows = std::max(1, (height - 2) / ItemHeight(state));
    const bool bar = state.listBar && static_cast<int>(state.items.size()) > rows;
    HWND list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"ComboLBox", L"",
                                WS_POPUP | (bar ? WS_VSCROLL : 0), box.left, box.bottom, box.right - box.left, height,
                                GetAncestor(combo, GA_ROOT), nullptr, nullptr, nullptr);
    if (list == nullptr) return;
    // The popup must know its combo box, and `state.list` must name the popup, before
    // ComboListProc treats its messages as those of an open list.
    StateOf<ListState>(list)->combo = combo;
    state.list = list;
    if (bar) {
        // With the maximum at count - 1 and a page of `rows`, the bar's last position is count -
        // rows, the same limit that ScrollListTo keeps: 10 entries and 4 rows end at 6.
        const SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0,
                              static_cast<int>(state.items.size()) - 1, static_cast<UINT>(rows), 0, 0};
        SetScrollInfo(list, SB_VERT, &info, FALSE);
    }
    // Comes after `state.list` and the bar's range are set, because scrolling to the selected
    // entry uses both.
    ShowHot(state);
    ShowWindow(list, SW_SHOWNOACTIVATE);
    // With the capture the popup also receives presses made outside it, which is how such a press
    // closes it.
    SetCapture(list);
    InvalidateRect(combo, nullptr, FALSE);
}

// Draws the border and the arrow, then the selected text unless an edit child shows it.
void PaintBox(HWND combo, const ComboState& state, HDC hdc) {
    RECT client{};
    GetClientRect(combo, &client);
    const bool enabled = IsWindowEnabled(combo) != FALSE;
    FillSolid(hdc, client, enabled ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
    SunkenEdge(hdc, client);
    RECT arrow{client.right - 2 - kArrowWidth, client.top + 2, client.right - 2, client.bottom - 2};
    FillSolid(hdc, arrow, GetSysColor(COLOR_BTNFACE));
    RaisedEdge(hdc, arrow);
    const int cx = (arrow.left + arrow.right) / 2;
    const int cy = (arrow.top + arrow.bottom) / 2 - 1;
    const COLORREF mark = enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    // Four rows of 7, 5, 3 and 1 pixels make a triangle pointing down, each row one pixel shorter
    // at both ends.
    for (int row = 0; row < 4; ++row) FillSolid(hdc, RECT{cx - 3 + row, cy + row, cx + 4 - row, cy + row + 1}, mark);
    if (state.edit != nullptr) return;  // the edit shows the text
    RECT text{client.left + 3, client.top + 3, arrow.left - 1, client.bottom - 3};
    // While the list is open the highlight is in the list, so the box does not show one as well.
    const bool highlight = state.focused && state.list == nullptr && enabled;
    if (highlight) FillSolid(hdc, text, GetSysColor(COLOR_HIGHLIGHT));
    if (state.selected >= 0) {
        const COLORREF color = !enabled ? GetSysColor(COLOR_GRAYTEXT)
                               : highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
        RECT inner = text;
        inner.left += 2;
        Text(hdc, state.font, state.items[static_cast<size_t>(state.selected)].text, inner,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, color);
    }
    if (highlight) FocusDots(hdc, text);
}

// Searches all entries once, beginning after `start` and wrapping round, so `start` itself is
// compared last. Case is ignored.
LRESULT FindExact(const ComboState& state, WPARAM start, LPCWSTR text) {
    if (text == nullptr || state.items.empty()) return CB_ERR;
    const auto count = state.items.size();
    // A negative start begins at 0. With 5 entries, a start of 2 searches 3, 4, 0, 1, 2, and a
    // start of 4 wraps to 0.
    const size_t first = static_cast<int>(start) < 0 ? 0 : (static_cast<size_t>(start) + 1) % count;
    for (size_t step = 0; step < count; ++step) {
        const size_t index = (first + step) % count;
        if (SameText(state.items[index].text, text)) return static_cast<LRESULT>(index);
    }
    return CB_ERR;
}

// Serves CB_ADDSTRING (`sortedAdd`, where CBS_SORT decides the place) and CB_INSERTSTRING (the
// place given in `at`, without regard to CBS_SORT). An unsorted add, or a negative `at`, appends.
// Returns the index used.
LRESULT Insert(HWND combo, ComboState& state, int at, LPCWSTR text, bool sortedAdd) {
    if (text == nullptr) text = L"";
    size_t index = state.items.size();
    if (sortedAdd && (GetWindowLongPtrW(combo, GWL_STYLE) & CBS_SORT) != 0) {
        // The upper bound places a text after the entries equal to it, so equal texts keep the
        // order in which they were added.
        index = static_cast<size_t>(
            std::upper_bound(state.items.begin(), state.items.end(), std::wstring(text),
                             [](const std::wstring& value, const Item& item) { return Less(value, item.text); }) -
            state.items.begin());
    } else if (!sortedAdd && at >= 0) {
        // An index equal to the count is allowed and appends; a larger one is refused.
        if (static_cast<size_t>(at) > state.items.size()) return CB_ERR;
        index = static_cast<size_t>(at);
    }
    state.items.insert(state.items.begin() + static_cast<long>(index), Item{text, 0});
    // Keeps the same entry selected: with entry 3 selected, an insertion at 1 makes it 4. No
    // selection, -1, lies below any index and stays.
    if (state.selected >= static_cast<int>(index)) ++state.selected;
    if (state.list != nullptr) InvalidateRect(state.list, nullptr, FALSE);
    return static_cast<LRESULT>(index);
}

// The signed test rejects -1, which programs pass to CB_SETCURSEL to clear the selection.
bool ValidIndex(const ComboState& state, WPARAM index) {
    return static_cast<int>(index) >= 0 && static_cast<size_t>(index) < state.items.size();
}

// With the list open the keys move only the highlight, and the selection changes on Enter. With it
// closed they change the selection at once, and each change notifies the parent.
void KeyDown(HWND combo, ComboState& state, WPARAM key) {
    const int count = static_cast<int>(state.items.size());
    if (state.list != nullptr) {
        switch (key) {
            case VK_UP: state.hot = std::max(0, state.hot - 1); break;
            case VK_DOWN: state.hot = std::min(count - 1, state.hot + 1); break;
            case VK_PRIOR: state.hot = std::max(0, state.hot - RowsShown(state.list, state)); break;
            // With nothing highlighted, page down counts from entry 0 and not from -1: with 8 rows
            // it goes to entry 8, or to the last one if there are fewer.
            case VK_NEXT: state.hot = std::min(count - 1, std::max(state.hot, 0) + RowsShown(state.list, state)); break;
            case VK_RETURN: {
                // Read before CloseList, whose CBN_CLOSEUP lets the parent's code run. The parent
                // hears of the closing first and of the new selection second.
                const int hot = state.hot;
                CloseList(combo, state, true);
                Choose(combo, state, hot);
                return;
            }
            case VK_ESCAPE:
            // Closes without Choose, so the selection remains as it was before the list opened.
            case VK_F4: CloseList(combo, state, true); return;
            default: return;
        }
        ShowHot(state);
        InvalidateRect(state.list, nullptr, FALSE);
        return;
    }
    switch (key) {
        // With no selection, max(0, -2) is 0, so the up key picks the first entry.
        case VK_UP: Choose(combo, state, std::max(0, state.selected - 1)); break;
        case VK_DOWN: Choose(combo, state, std::min(count - 1, state.selected + 1)); break;
        case VK_HOME: Choose(combo, state, 0); break;
        case VK_END: Choose(combo, state, count - 1); break;
        case VK_F4: OpenList(combo, state); break;
        default: break;
    }
}

// The next entry after the selection whose text starts with the character.
void TypeAhead(HWND combo, ComboState& state, wchar_t ch) {
    const auto count = static_cast<int>(state.items.size());
    const auto lower = std::towlower(static_cast<wint_t>(ch));
    // Step 1 is the entry after the selection and the last step is the selection itself, so
    // repeating a letter goes round the entries that start with it. An empty list skips the loop
    // and with it the division by zero.
    for (int step = 1; step <= count; ++step) {
        // With 5 entries and entry 2 selected, step 1 gives (2 + 1 + 5) % 5 = 3; with no selection
        // it gives (-1 + 1 + 5) % 5 = 0.
        const int index = (std::max(state.selected, -1) + step + count) % count;
        const std::wstring& text = state.items[static_cast<size_t>(index)].text;
        if (!text.empty() && std::towlower(static_cast<wint_t>(text[0])) == lower) {
            Choose(combo, state, index);
            return;
        }
    }
}

// The edit of a CBS_DROPDOWN combo box: the arrow and F4 keys work the list.
LRESULT CALLBACK ComboEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND combo = GetParent(edit);
    ComboState* state = combo != nullptr ? Combo(combo) : nullptr;
    // Until the combo box has recorded both the edit and its former procedure there is nothing to
    // forward to, so the default handling steps in.
    if (state == nullptr || state->edit != edit || state->editProc == nullptr)
        return DefWindowProcW(edit, message, wParam, lParam);
    const WNDPROC base = state->editProc;
    switch (message) {
        case WM_KEYDOWN:
            // Enter and Escape are taken only while the list is open; otherwise they reach the
            // edit's own procedure.
            if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_F4 ||
                (state->list != nullptr && (wParam == VK_RETURN || wParam == VK_ESCAPE))) {
                KeyDown(combo, *state, wParam);
                return 0;
            }
            break;
        case WM_GETDLGCODE:
            // Asking for all keys while the list is open keeps a dialog from using Enter and
            // Escape for its default and cancel buttons.
            return CallWindowProcW(base, edit, message, wParam, lParam) | (state->list != nullptr ? DLGC_WANTALLKEYS : 0);
        case WM_KILLFOCUS:
            // Focus going to the combo box itself does not close the list, because ComboProc hands
            // it straight back to the edit.
            if (reinterpret_cast<HWND>(wParam) != combo) CloseList(combo, *state, true);
            break;
        default: break;
    }
    return CallWindowProcW(base, edit, message, wParam, lParam);
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        // Handled ahead of TrackState, while the state can still be reached. The popup is not a
        // child of the box, so it is closed explicitly, and without a notification since the box
        // is going away.
        if (ComboState* state = Combo(hwnd); state != nullptr && state->list != nullptr) CloseList(hwnd, *state, false);
    }
    ComboState* state = TrackState<ComboState>(hwnd, message);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CREATE: {
            // Taken from the creation data, because FitBox below shrinks the window to the height
            // of one entry.
            state->listHeight = reinterpret_cast<const CREATESTRUCTW*>(lParam)->cy;
            // The scroll bars asked for are the list's, never the closed box's.
            const LONG style = static_cast<LONG>(GetWindowLongPtrW(hwnd, GWL_STYLE));
            state->listBar = (style & WS_VSCROLL) != 0;
            if ((style & (WS_VSCROLL | WS_HSCROLL)) != 0)
                SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG>(WS_VSCROLL | WS_HSCROLL));
            if (Editable(hwnd)) {
                state->edit = CreateWindowExW(0, WC_EDITW, L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 1, 1, hwnd,
                                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), nullptr, nullptr);
                // Returning -1 makes the creation of the combo box fail, so an editable one does
                // not exist without its edit.
                if (state->edit == nullptr) return -1;
                // SetWindowLongPtrW returns the procedure it replaces; ComboEditProc passes on to
                // it what it does not handle itself.
                state->editProc = reinterpret_cast<WNDPROC>(
                    SetWindowLongPtrW(state->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc)));
            }
            FitBox(hwnd, *state);
            // Called explicitly because FitBox changes nothing, and so causes no WM_SIZE, when the
            // height already fits.
            LayoutEdit(hwnd, *state);
            return 0;
        }
        case WM_SIZE: LayoutEdit(hwnd, *state); return 0;
        case WM_COMMAND:
            if (state->edit != nullptr && reinterpret_cast<HWND>(lParam) == state->edit && HIWORD(wParam) == EN_CHANGE &&
                !state->fillingEdit)
                NotifyParent(hwnd, CBN_EDITCHANGE);
            return 0;
        // PaintBox fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { PaintBox(hwnd, *state, hdc); });
        case WM_SETFONT:
            state->font = reinterpret_cast<HFONT>(wParam);
            if (state->edit != nullptr) SendMessageW(state->edit, WM_SETFONT, wParam, lParam);
            // The new font changes the row height, so the box is fitted first and the edit then
            // placed within its new size.
            FitBox(hwnd, *state);
            LayoutEdit(hwnd, *state);
            if (LOWORD(static_cast<DWORD_PTR>(lParam)) != 0) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
        case WM_GETTEXTLENGTH:
            if (state->edit != nullptr) return SendMessageW(state->edit, message, wParam, lParam);
            return state->selected >= 0 ? static_cast<LRESULT>(state->items[static_cast<size_t>(state->selected)].text.size())
                                        : 0;
        case WM_GETTEXT: {
            if (state->edit != nullptr) return SendMessageW(state->edit, message, wParam, lParam);
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (buffer == nullptr || wParam == 0) return 0;
            const std::wstring text =
                state->selected >= 0 ? state->items[static_cast<size_t>(state->selected)].text : std::wstring();
            // `wParam` counts the terminator: a buffer of 4 takes "Hel" from "Hello" plus the
            // terminator, and 3 is returned. A size of 0 was turned away above, as subtracting 1
            // from it would wrap round.
            const size_t count = std::min<size_t>(text.size(), wParam - 1);
            std::copy_n(text.c_str(), count, buffer);
            buffer[count] = L'\0';
            return static_cast<LRESULT>(count);
        }
        case WM_SETTEXT: {
            if (state->edit != nullptr) {
                state->fillingEdit = true;
                const LRESULT done = SendMessageW(state->edit, message, wParam, lParam);
                state->fillingEdit = false;
                return done;
            }
            // Without an edit, setting the text means selecting the entry with that text. If there
            // is none the selection stays, and no notification is sent in either case.
            const LRESULT found = FindExact(*state, static_cast<WPARAM>(-1), reinterpret_cast<LPCWSTR>(lParam));
            if (found == CB_ERR) return CB_ERR;
            state->selected = static_cast<int>(found);
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        }
        case WM_ENABLE:
            if (state->edit != nullptr) EnableWindow(state->edit, wParam != 0);
            if (wParam == 0) CloseList(hwnd, *state, true);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS | (state->list != nullptr ? DLGC_WANTALLKEYS : 0);
        case WM_SETFOCUS:
            if (state->edit != nullptr) {
                // The edit takes the keyboard in place of the box, so `focused` stays false for an
                // editable combo box.
                SetFocus(state->edit);
                return 0;
            }
            state->focused = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_KILLFOCUS:
            state->focused = false;
            // The list stays open only when the focus moves to the edit. The test for null is
            // needed because without an edit both handles are null and would compare equal.
            if (reinterpret_cast<HWND>(wParam) == nullptr || reinterpret_cast<HWND>(wParam) != state->edit)
                CloseList(hwnd, *state, true);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (HWND target = state->edit != nullptr ? state->edit : hwnd; GetFocus() != target) SetFocus(target);
            if (state->list != nullptr) CloseList(hwnd, *state, true);
            else OpenList(hwnd, *state);
            return 0;
        case WM_KEYDOWN: KeyDown(hwnd, *state, wParam); return 0;
        case WM_MOUSEWHEEL:
            if (state->list == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
            // One notch of the wheel is 120 and moves three entries: turning it up by one takes
            // `top` from 5 to 2. ScrollListTo stops it at the ends.
            ScrollListTo(*state, state->top - static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA * 3);
            return 0;
        case WM_CHAR:
            // Control characters below 0x20, such as Enter and Escape, are not used to search for
            // an entry.
            if (wParam >= 0x20 && state->list == nullptr && state->edit == nullptr) TypeAhead(hwnd, *state, static_cast<wchar_t>(wParam));
            return 0;
        case CB_ADDSTRING: return Insert(hwnd, *state, -1, reinterpret_cast<LPCWSTR>(lParam), true);
        case CB_INSERTSTRING:
            return Insert(hwnd, *state, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
        case CB_DELETESTRING: {
            if (!ValidIndex(*state, wParam)) return CB_ERR;
            const int index = static_cast<int>(wParam);
            state->items.erase(state->items.begin() + index);
            // Deleting the selected entry leaves none selected. Deleting an earlier one moves the
            // index down with its entry: 4 becomes 3 when entry 2 goes.
            if (state->selected == index) state->selected = -1;
            else if (state->selected > index) --state->selected;
            InvalidateRect(hwnd, nullptr, FALSE);
            return static_cast<LRESULT>(state->items.size());
        }
        case CB_RESETCONTENT:
            // Closed first, while the entries that the popup draws still exist.
            CloseList(hwnd, *state, true);
            state->items.clear();
            state->selected = -1;
            FillEdit(*state);
            InvalidateRect(hwnd, nullptr, FALSE);
            return CB_OKAY;
        case CB_GETCOUNT: return static_cast<LRESULT>(state->items.size());
        case CB_GETCURSEL: return state->selected;
        case CB_SETCURSEL:
            // Any invalid index, -1 included, clears the selection and returns CB_ERR.
            state->selected = ValidIndex(*state, wParam) ? static_cast<int>(wParam) : -1;
            FillEdit(*state);
            InvalidateRect(hwnd, nullptr, FALSE);
            return ValidIndex(*state, wParam) ? static_cast<LRESULT>(wParam) : CB_ERR;
        case CB_GETLBTEXTLEN:
            return ValidIndex(*state, wParam) ? static_cast<LRESULT>(state->items[wParam].text.size()) : CB_ERR;
        case CB_GETLBTEXT: {
            if (!ValidIndex(*state, wParam) || lParam == 0) return CB_ERR;
            const std::wstring& text = state->items[wParam].text;
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            std::copy(text.begin(), text.end(), buffer);  // the caller sized it with CB_GETLBTEXTLEN
            buffer[text.size()] = L'\0';
            return static_cast<LRESULT>(text.size());
        }
        case CB_FINDSTRINGEXACT: return FindExact(*state, wParam, reinterpret_cast<LPCWSTR>(lParam));
        case CB_GETITEMDATA: return ValidIndex(*state, wParam) ? state->items[wParam].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!ValidIndex(*state, wParam)) return CB_ERR;
            state->items[wParam].data = lParam;
            return TRUE;
        case CB_SHOWDROPDOWN:
            // Uses the same functions as a mouse click, so the parent gets CBN_DROPDOWN and
            // CBN_CLOSEUP here too.
            if (wParam != 0) OpenList(hwnd, *state);
            else CloseList(hwnd, *state, true);
            return TRUE;
        case CB_GETDROPPEDSTATE: return state->list != nullptr ? TRUE : FALSE;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The popup list: draws the entries, follows the mouse, and picks on a release over an
// entry; a press outside it closes it.
int ListIndexAt(HWND list, const ComboState& state, LPARAM lParam) {
    // Returns the entry under the point, -1 for a place inside the list without an entry, or -2
    // outside the client area. The scroll bar is outside the client area and so gives -2.
    const POINT p{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                  static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
    RECT client{};
    GetClientRect(list, &client);
    if (!PtInRect(&client, p)) return -2;
    // One pixel is the top frame line: with rows of 18 and `top` at 3, y = 40 gives 39 / 18 = 2
    // and so entry 5.
    const int index = state.top + (p.y - 1) / ItemHeight(state);
    return index >= 0 && index < static_cast<int>(state.items.size()) ? index : -1;
}

LRESULT CALLBACK ComboListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ListState* list = TrackState<ListState>(hwnd, message);
    if (list == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    HWND combo = list->combo;
    ComboState* state = combo != nullptr ? Combo(combo) : nullptr;
    // True while the popup is being created and once CloseList has let go of it; its messages then
    // must not touch the combo box.
    if (state == nullptr || state->list != hwnd) {
        if (message == WM_PAINT || message == WM_ERASEBKGND) return DefWindowProcW(hwnd, message, wParam, lParam);
        return message == WM_MOUSEACTIVATE ? 3 /* MA_NOACTIVATE */ : DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
        case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE: the dialog keeps the focus
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            if (hdc != nullptr) {
                RECT client{};
                GetClientRect(hwnd, &client);
                FillSolid(hdc, client, GetSysColor(COLOR_WINDOW));
                Frame3d(hdc, client, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOWTEXT));
                const int height = ItemHeight(*state);
                for (size_t i = static_cast<size_t>(state->top); i < state->items.size(); ++i) {
                    const auto shown = static_cast<LONG>(i) - state->top;
                    // Rows start below the frame line and count from the first entry shown: with
                    // rows of 18, the second one covers 19 to 36.
                    RECT row{client.left + 1, client.top + 1 + shown * height, client.right - 1,
                             client.top + 1 + (shown + 1) * height};
                    // A row that starts above the bottom frame is still drawn even if it is cut
                    // off there; RowsShown does not count it.
                    if (row.top >= client.bottom - 1) break;
                    const bool hot = static_cast<int>(i) == state->hot;
                    if (hot) FillSolid(hdc, row, GetSysColor(COLOR_HIGHLIGHT));
                    row.left += 2;
                    Text(hdc, state->font, state->items[i].text, row, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                         hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
                }
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_MOUSEMOVE: {
            const int index = ListIndexAt(hwnd, *state, lParam);
            // Over a gap or outside the list the last highlight stays.
            if (index >= 0 && index != state->hot) {
                state->hot = index;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            // A press inside the client area does nothing yet, as the choice is made on release.
            // What follows handles the scroll bar and presses elsewhere on the screen.
            if (ListIndexAt(hwnd, *state, lParam) != -2) return 0;
            POINT screen{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                         static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
            ClientToScreen(hwnd, &screen);
            RECT window{};
            GetWindowRect(hwnd, &window);
            // The hit test takes a point relative to the window's corner, so the client
            // coordinates go by way of the screen.
            if (platform::ScrollBarHitTest(hwnd, POINT{screen.x - window.left, screen.y - window.top}) != HTVSCROLL) {
                CloseList(combo, *state, true);
                return 0;
            }
            // The bar's own loop holds the mouse until the release; then the list takes it back.
            state->scrolling = true;
            platform::TrackScrollBar(hwnd, HTVSCROLL, screen);
            state->scrolling = false;
            // The list may have been closed during the loop, so the capture is taken back only if
            // this popup is still the open one.
            if (state->list == hwnd && GetCapture() != hwnd) SetCapture(hwnd);
            return 0;
        }
        case WM_VSCROLL: {
            const int rows = RowsShown(hwnd, *state);
            switch (LOWORD(wParam)) {
                case SB_LINEUP: ScrollListTo(*state, state->top - 1); break;
                case SB_LINEDOWN: ScrollListTo(*state, state->top + 1); break;
                case SB_PAGEUP: ScrollListTo(*state, state->top - rows); break;
                case SB_PAGEDOWN: ScrollListTo(*state, state->top + rows); break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: ScrollListTo(*state, static_cast<short>(HIWORD(wParam))); break;
                case SB_TOP: ScrollListTo(*state, 0); break;
                // Passes the number of entries, which is past the end; ScrollListTo cuts it to the
                // last full page.
                case SB_BOTTOM: ScrollListTo(*state, static_cast<int>(state->items.size())); break;
                default: break;
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            const int index = ListIndexAt(hwnd, *state, lParam);
            if (index < 0) return 0;  // the release of the press that opened the list, or a gap
            CloseList(combo, *state, true);
            // The index was worked out before the popup was destroyed. As with Enter, CBN_CLOSEUP
            // comes before CBN_SELCHANGE.
            Choose(combo, *state, index);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Losing the capture to another window closes the list, except while the scroll bar's
            // loop holds the mouse.
            if (reinterpret_cast<HWND>(lParam) != hwnd && state->list == hwnd && !state->scrolling)
                CloseList(combo, *state, true);
            return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

WNDPROC ComboBoxProcedure() { return &ComboProc; }
// For the "ComboLBox" class, which must be registered with this procedure before OpenList can
// create a popup.
WNDPROC ComboListProcedure() { return &ComboListProc; }

}  // namespace platform::controls
