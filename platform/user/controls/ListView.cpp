// The list view: items with texts, images, item data and states, shown as icons in a
// grid of cells (icon view, inside the first work area) or as rows under a header
// (report view; small-icon and list views are shown as rows too).
//
// Mouse: a press selects and focuses the item under it; the release sends NM_CLICK
// (NM_RCLICK for the right button), then LVN_ITEMACTIVATE with one-click activation; a
// double click sends NM_DBLCLK, then LVN_ITEMACTIVATE unless one- or two-click
// activation is on. With hot tracking (track-select or one- or two-click activation)
// the item under the mouse becomes the hot item after LVN_HOTTRACK allows it. Resting
// on the control for the hover time sends NM_HOVER; unless the parent answers nonzero,
// track-select then selects the item under the mouse. With LVS_EX_INFOTIP the resting
// mouse also asks the parent for the item's tip (LVN_GETINFOTIP) and shows it.
//
// Unless LVS_NOSCROLL, a vertical scroll bar shows while the items do not fit; it, the
// wheel, the arrow keys, LVM_SCROLL and LVM_ENSUREVISIBLE move the view (no sideways bar). The image lists given to the view stay their creator's to destroy.
// Header drag-and-drop of columns is not offered.
#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/user/ScrollBar.h"
#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"

namespace platform {
namespace {

// Implements the list view window class as one window procedure working on a ListState attached to
// each window. Messages change that state through the item, column, scroll and mouse functions,
// which then invalidate the affected area and refresh the scroll bar. The geometry functions store
// nothing: they work out rectangles from the state on demand, so painting, hit testing and
// invalidation agree. Notifications reach the parent synchronously, and the parent may delete
// items or destroy the window before they return. Code that goes on after one therefore checks
// Alive and Valid and looks items up again by index instead of keeping references.
constexpr const wchar_t* kStateProp = L"DezoduListView";
constexpr UINT kWmSetRedraw = 0x000B;
// ListProc compares this id in WM_TIMER, so other timers on the window go on to the default
// procedure.
constexpr UINT_PTR kHoverTimer = 0x4C56;
constexpr DWORD kDefaultHoverTime = 400;
// Pixels the mouse may drift on either axis and still count as resting. From a rest at (100, 100),
// a move to (104, 100) keeps the timer running and one to (105, 100) restarts it.
constexpr int kHoverSlop = 4;
constexpr WPARAM kVkReturn = 0x0D;
constexpr WPARAM kVkPrior = 0x21;
constexpr WPARAM kVkNext = 0x22;
constexpr WPARAM kVkEnd = 0x23;
constexpr WPARAM kVkHome = 0x24;
constexpr WPARAM kVkLeft = 0x25;
constexpr WPARAM kVkUp = 0x26;
constexpr WPARAM kVkRight = 0x27;
constexpr WPARAM kVkDown = 0x28;

// One item with its sub-item texts. `texts` starts with one empty string for the item's own label
// and grows only when a higher sub-item is set, so it may be shorter than the column list. `image`
// indexes whichever image list the current view draws from, and `state` holds LVIS_* bits.
struct Item {
    std::vector<std::wstring> texts{std::wstring()};
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;

    // Any index is allowed: one without a stored text yields a shared empty string, so painting
    // and measuring need no bounds checks. The reference is good only until the item's texts
    // change.
    const std::wstring& Text(int sub) const {
        static const std::wstring empty;
        return sub >= 0 && sub < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(sub)] : empty;
    }
};

// A report column. Its position in the list is also the sub-item index it shows, and only the two
// low alignment bits of `format` affect drawing.
struct Column {
    std::wstring text;
    int width = 0;
    int format = LVCFMT_LEFT;
};

// Everything one list view remembers. It is created in WM_CREATE, deleted in WM_NCDESTROY, and
// reached through a window property in between. Item positions are kept as plain indices, so code
// that inserts, deletes or reorders items has to adjust them.
struct ListState {
    COLORREF background = GetSysColor(COLOR_WINDOW);
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    // CLR_NONE leaves labels unfilled, so the control's background shows behind the text.
    COLORREF textBk = CLR_NONE;
    std::vector<Item> items;
    std::vector<Column> columns;
    // A child window, made only for a report view created with a header; null otherwise, which the
    // geometry treats as a header of height 0.
    HWND header = nullptr;
    HFONT font = nullptr;  // WM_SETFONT's; not owned
    HIMAGELIST normal = nullptr;
    HIMAGELIST small = nullptr;
    DWORD exStyle = 0;
    // Size of one grid cell in icon view. LVM_SETICONSPACING keeps both sides positive.
    SIZE spacing{kListIconSpacing, kListIconSpacing};
    // Icon layout uses the first area only; the others are stored so that LVM_GETWORKAREAS can
    // return them.
    std::vector<RECT> workAreas;
    // Index of the hot item, or -1 for none.
    int hot = -1;
    HCURSOR hotCursor = nullptr;
    int topRow = 0;   // report view: the first row shown
    int scrollY = 0;  // icon view: pixels scrolled
    DWORD hoverTime = kDefaultHoverTime;
    // Starts far from the usual client points, so the first mouse move exceeds the slop and starts
    // the hover timer.
    POINT hoverAt{-1000, -1000};
    // True while a WM_MOUSELEAVE request is outstanding. The system delivers that message once per
    // request, so WM_MOUSELEAVE clears this and the next move asks again.
    bool tracking = false;
    // False between WM_SETREDRAW off and on. Changes are still stored, but neither the window nor
    // the scroll bar is updated.
    bool redraw = true;
    bool pressPending = false;  // a press in the list whose release is a click
    int selectionMark = -1;
    // Tooltip window, created when the first tip is shown, then reused until WM_DESTROY.
    HWND tip = nullptr;
    // Item whose tip is showing, or -1 while none is.
    int tipItem = -1;
};

ListState* StateOf(HWND hwnd) { return PropState<ListState>(hwnd, kStateProp); }

// Whether the list and its state outlived a notification (the parent may destroy it).
bool Alive(HWND hwnd, const ListState& s) { return IsWindow(hwnd) && StateOf(hwnd) == &s; }

DWORD View(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & LVS_TYPEMASK; }
bool IconView(HWND hwnd) { return View(hwnd) == LVS_ICON; }
bool HotTracking(const ListState& s) {
    return (s.exStyle & (LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE)) != 0;
}
int Count(const ListState& s) { return static_cast<int>(s.items.size()); }
bool Valid(const ListState& s, int i) { return i >= 0 && i < Count(s); }

// A null list measures 0 by 0, so icon rectangles collapse and views without images need no layout
// of their own.
SIZE ImageSize(HIMAGELIST list) {
    int cx = 0;
    int cy = 0;
    if (list != nullptr) ImageList_GetIconSize(list, &cx, &cy);
    return SIZE{cx, cy};
}

// A missing or hidden header takes no room, and rows then start at the top. A client rectangle
// starts at 0, so its bottom is the height.
int HeaderHeight(const ListState& s) {
    if (s.header == nullptr || !IsWindowVisible(s.header)) return 0;
    RECT r{};
    GetClientRect(s.header, &r);
    return r.bottom;
}

RECT Client(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// ---- Icon view geometry ----

RECT IconArea(HWND hwnd, const ListState& s) { return s.workAreas.empty() ? Client(hwnd) : s.workAreas.front(); }

// Whole cells that fit across the area: 300 pixels with 75-pixel cells give 4. An area narrower
// than one cell still gives 1, because Cell and IconContentHeight divide by the result.
int IconColumns(HWND hwnd, const ListState& s) {
    const RECT area = IconArea(hwnd, s);
    return std::max<int>(1, (area.right - area.left) / std::max<LONG>(1, s.spacing.cx));
}

// Cells fill row by row from the area's corner, shifted up by the scroll position. With 4 columns
// of 75 by 75 cells, item 6 is in column 2 of row 1, so it starts 150 to the right and 75 down,
// less scrollY.
RECT Cell(HWND hwnd, const ListState& s, int i) {
    const RECT area = IconArea(hwnd, s);
    const int columns = IconColumns(hwnd, s);
    const LONG left = area.left + (i % columns) * s.spacing.cx;
    const LONG top = area.top + (i / columns) * s.spacing.cy - s.scrollY;
    return RECT{left, top, left + s.spacing.cx, top + s.spacing.cy};
}

// Centres the image across the cell, 2 pixels below its top: a 32-pixel image in a 75-pixel cell
// starts 21 pixels in. Without an image list the result is an empty rectangle at the cell's top
// edge, which LabelRect builds on.
RECT IconRect(HWND hwnd, const ListState& s, int i) {
    const RECT cell = Cell(hwnd, s, i);
    const SIZE image = ImageSize(s.normal);
    const LONG left = cell.left + (s.spacing.cx - image.cx) / 2;
    const LONG top = cell.top + (image.cy > 0 ? 2 : 0);
    return RECT{left, top, left + image.cx, top + image.cy};
}

bool LabelsShown(const ListState& s) { return (s.exStyle & LVS_EX_HIDELABELS) == 0; }

// The label spans the cell's full width below the icon, with a 2-pixel gap only if there is an
// icon. Hidden labels give a rectangle of zero height along the icon's bottom, so hit testing
// never finds them.
RECT LabelRect(HWND hwnd, const ListState& s, int i) {
    const RECT cell = Cell(hwnd, s, i);
    const RECT icon = IconRect(hwnd, s, i);
    if (!LabelsShown(s)) return RECT{icon.left, icon.bottom, icon.right, icon.bottom};
    const LONG top = icon.bottom + (icon.bottom > icon.top ? 2 : 0);
    return RECT{cell.left, top, cell.right, top + kListRowHeight};
}

// ---- Row geometry (report, small-icon and list views) ----

int RowsTop(const ListState& s) { return HeaderHeight(s); }

// Without columns the rows act as a single column as wide as the client area; ColumnWidth follows
// the same rule.
int RowsWidth(HWND hwnd, const ListState& s) {
    if (s.columns.empty()) return Client(hwnd).right;
    return std::accumulate(s.columns.begin(), s.columns.end(), 0,
                           [](int sum, const Column& c) { return sum + c.width; });
}

// Sums the widths of the columns before this one. With widths 100, 50 and 80, column 2 starts at
// 150; an index past the last column gives the total width.
int ColumnLeft(const ListState& s, int column) {
    int left = 0;
    for (int c = 0; c < column && c < static_cast<int>(s.columns.size()); ++c) left += s.columns[static_cast<size_t>(c)].width;
    return left;
}

int ColumnWidth(HWND hwnd, const ListState& s, int column) {
    if (s.columns.empty()) return Client(hwnd).right;
    return column >= 0 && column < static_cast<int>(s.columns.size()) ? s.columns[static_cast<size_t>(column)].width : 0;
}

// Rows are placed relative to topRow, which sits right under the header: with topRow 3, item 5 is
// two row heights below it. Items before topRow get rectangles that reach over or above the
// header, so users of this must clip or skip them.
RECT RowRect(HWND hwnd, const ListState& s, int i) {
    const LONG top = RowsTop(s) + (i - s.topRow) * kListRowHeight;
    return RECT{0, top, RowsWidth(hwnd, s), top + kListRowHeight};
}

// The image starts 2 pixels from the left and is centred in the row's height. Without a small
// image list the width is 0 and the right edge is 2, which SubItemRect uses as the start of the
// text cell.
RECT SmallIconRect(HWND hwnd, const ListState& s, int i) {
    const RECT row = RowRect(hwnd, s, i);
    const SIZE image = ImageSize(s.small);
    const LONG top = row.top + (kListRowHeight - image.cy) / 2;
    return RECT{2, top, 2 + image.cx, top + image.cy};
}

// Sub-item 0 gives up the icon's space at its left: a 16-pixel image makes it start at 2 + 16 + 2
// = 20, and no image list makes it start at 2. Because of this a label's highlight does not cover
// the icon.
RECT SubItemRect(HWND hwnd, const ListState& s, int i, int sub) {
    const RECT row = RowRect(hwnd, s, i);
    RECT r{ColumnLeft(s, sub), row.top, ColumnLeft(s, sub) + ColumnWidth(hwnd, s, sub), row.bottom};
    if (sub == 0) r.left = SmallIconRect(hwnd, s, i).right + (s.small != nullptr ? 2 : 0);
    return r;
}

// Counts whole rows only, so a row cut off at the bottom counts as not visible. The minimum of 1
// keeps paging and EnsureVisible working in a window too short for a row.
int RowsPerPage(HWND hwnd, const ListState& s) {
    return std::max(1, static_cast<int>(Client(hwnd).bottom - RowsTop(s)) / kListRowHeight);
}

// Codes other than LVIR_ICON and LVIR_LABEL yield the full bounds. In icon view these have the
// cell's width and reach down to the lower of icon and label, but are at least one pixel high, so
// an item showing neither can still be invalidated and painted.
RECT ItemRect(HWND hwnd, const ListState& s, int i, int code) {
    if (IconView(hwnd)) {
        const RECT icon = IconRect(hwnd, s, i);
        const RECT label = LabelRect(hwnd, s, i);
        if (code == LVIR_ICON) return icon;
        if (code == LVIR_LABEL) return label;
        RECT both{};
        UnionRect(&both, &icon, &label);
        const RECT cell = Cell(hwnd, s, i);
        return RECT{cell.left, cell.top, cell.right, std::max(both.bottom, cell.top + 1)};
    }
    if (code == LVIR_ICON) return SmallIconRect(hwnd, s, i);
    if (code == LVIR_LABEL) return SubItemRect(hwnd, s, i, 0);
    return RowRect(hwnd, s, i);
}

// Item and sub-item under a client point, with LVHT_* flags.
int HitTest(HWND hwnd, const ListState& s, POINT pt, UINT* flags, int* sub) {
    // Defaults are written first, so the early returns below leave both outputs defined for a
    // miss.
    if (flags != nullptr) *flags = LVHT_NOWHERE;
    if (sub != nullptr) *sub = 0;
    if (IconView(hwnd)) {
        // Tests the icon and label of each item, not the cell, so a point in the gap between them
        // or beside the icon hits nothing. Where rectangles overlap, the lowest index wins.
        for (int i = 0; i < Count(s); ++i) {
            const RECT icon = IconRect(hwnd, s, i);
            const RECT label = LabelRect(hwnd, s, i);
            if (PtInRect(&icon, pt)) {
                if (flags != nullptr) *flags = LVHT_ONITEMICON;
                return i;
            }
            if (label.bottom > label.top && PtInRect(&label, pt)) {
                if (flags != nullptr) *flags = LVHT_ONITEMLABEL;
                return i;
            }
        }
        return -1;
    }
    // The check against the header must come before the division: a point 5 pixels above the first
    // row would divide to 0 and hit topRow. Points to the right of the last column hit no item.
    if (pt.y < RowsTop(s) || pt.x < 0 || pt.x >= RowsWidth(hwnd, s)) return -1;
    const int i = s.topRow + (pt.y - RowsTop(s)) / kListRowHeight;
    if (!Valid(s, i)) return -1;
    const RECT icon = SmallIconRect(hwnd, s, i);
    // With small images, the margin left of the image counts as icon too, since only its right
    // edge is compared.
    if (flags != nullptr) *flags = pt.x < icon.right && s.small != nullptr ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
    if (sub != nullptr) {
        // The ranges exclude their right edge, so a column of width 0 is never reported. With no
        // columns the sub-item stays 0.
        for (int c = 0; c < static_cast<int>(s.columns.size()); ++c)
            if (pt.x >= ColumnLeft(s, c) && pt.x < ColumnLeft(s, c) + s.columns[static_cast<size_t>(c)].width) *sub = c;
    }
    return i;
}

int IconContentHeight(HWND hwnd, const ListState& s);

// The vertical bar: rows (report) or pixels (icons); shown only while they do not fit.
void UpdateBar(HWND hwnd, const ListState& s) {
    // Skipped while redraw is off; turning it on again calls Invalidate, which brings the bar up
    // to date.
    if (!s.redraw || (GetWindowLongPtrW(hwnd, GWL_STYLE) & LVS_NOSCROLL) != 0) return;
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (IconView(hwnd)) {
        // The scroll range includes its end, hence the -1: content 300 pixels high has the range 0
        // to 299, and a client of 300 pixels covers it all, so no bar is needed.
        info.nMax = std::max(0, IconContentHeight(hwnd, s) - 1);
        info.nPage = static_cast<UINT>(std::max<LONG>(1, Client(hwnd).bottom));
        info.nPos = s.scrollY;
    } else {
        // With 50 items and 10 rows per page the range is 0 to 49 and the furthest thumb position
        // is 40, the same limit that ScrollRowsTo computes.
        info.nMax = std::max(0, Count(s) - 1);
        info.nPage = static_cast<UINT>(RowsPerPage(hwnd, s));
        info.nPos = s.topRow;
    }
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

// For changes that may affect layout or item count: repaints the whole list and recomputes the
// bar. InvalidateItem is the cheaper choice when only one item's look has changed.
void Invalidate(HWND hwnd, const ListState& s) {
    if (s.redraw) InvalidateRect(hwnd, nullptr, TRUE);
    UpdateBar(hwnd, s);
}

// Invalid indices are ignored, so SetHot can pass -1 for "no item". A row is widened to the
// client's right edge because PaintItems gives rows those same bounds and a custom-draw parent may
// paint there.
void InvalidateItem(HWND hwnd, const ListState& s, int i) {
    if (!s.redraw || !Valid(s, i)) return;
    RECT r = ItemRect(hwnd, s, i, LVIR_BOUNDS);
    if (!IconView(hwnd)) r.right = std::max<LONG>(r.right, Client(hwnd).right);
    InvalidateRect(hwnd, &r, TRUE);
}

// ---- Scrolling ----

void ScrollRowsTo(HWND hwnd, ListState& s, int top) {
    // The last allowed top row leaves a full page showing: 50 items at 10 per page stop at 40.
    // Lists shorter than a page stay at 0.
    const int maxTop = std::max(0, Count(s) - RowsPerPage(hwnd, s));
    top = std::clamp(top, 0, maxTop);
    // Requests that change nothing after clamping cause no repaint, for instance a line down at
    // the end of the list.
    if (top == s.topRow) return;
    s.topRow = top;
    Invalidate(hwnd, s);
}

// Rounds up to whole grid rows: 10 items in 4 columns need (10 + 3) / 4 = 3. The area's top offset
// is added because scrolling moves the whole client area, so a work area that starts lower needs a
// longer range.
int IconContentHeight(HWND hwnd, const ListState& s) {
    if (s.items.empty()) return 0;
    const int rows = (Count(s) + IconColumns(hwnd, s) - 1) / IconColumns(hwnd, s);
    return static_cast<int>(IconArea(hwnd, s).top) + rows * s.spacing.cy;
}

// Callers may pass any position; it is clamped so that the content's end does not scroll above the
// client's bottom. With LVS_NOSCROLL the icons stay put.
void ScrollIconsTo(HWND hwnd, ListState& s, int y) {
    if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & LVS_NOSCROLL) != 0) return;
    const int maxY = std::max(0, IconContentHeight(hwnd, s) - static_cast<int>(Client(hwnd).bottom));
    y = std::clamp(y, 0, maxY);
    if (y == s.scrollY) return;
    s.scrollY = y;
    Invalidate(hwnd, s);
}

// `dy` is in pixels for both kinds of view. For rows it is divided down to whole rows toward zero,
// so a distance smaller than one row height does not move them.
void ScrollBy(HWND hwnd, ListState& s, int dy) {
    if (IconView(hwnd)) ScrollIconsTo(hwnd, s, s.scrollY + dy);
    else ScrollRowsTo(hwnd, s, s.topRow + dy / kListRowHeight);
}

// WM_VSCROLL from the list's own bar.
void ScrollByBar(HWND hwnd, ListState& s, WORD code) {
    const bool icons = IconView(hwnd);
    // A line is a third of a cell in icon view and one row otherwise. The minimum of 1 keeps the
    // arrows working with very small cells.
    const int line = icons ? std::max<int>(1, s.spacing.cy / 3) : 1;
    const int page = icons ? std::max<int>(1, Client(hwnd).bottom) : RowsPerPage(hwnd, s);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_VERT, &info);
    int pos = icons ? s.scrollY : s.topRow;
    switch (code) {
        case SB_LINEUP: pos -= line; break;
        case SB_LINEDOWN: pos += line; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBTRACK:
        // The thumb position is read from the scroll info because the message itself carries only
        // 16 bits, too few for a long pixel range.
        case SB_THUMBPOSITION: pos = info.nTrackPos; break;
        case SB_TOP: pos = 0; break;
        // This is past the last valid position, as line and page steps may be too; the scroll
        // functions below clamp it.
        case SB_BOTTOM: pos = info.nMax; break;
        default: return;
    }
    if (icons) ScrollIconsTo(hwnd, s, pos);
    else ScrollRowsTo(hwnd, s, pos);
}

// Scrolls by the least amount that shows the item. In a client 300 high, a cell ending at 320
// scrolls by 20. With 10 rows per page and topRow 0, item 12 makes row 3 the top, so rows 3 to 12
// show.
void EnsureVisible(HWND hwnd, ListState& s, int i) {
    if (!Valid(s, i)) return;
    if (IconView(hwnd)) {
        const RECT cell = Cell(hwnd, s, i);
        const LONG height = Client(hwnd).bottom;
        if (cell.top < 0) ScrollIconsTo(hwnd, s, s.scrollY + cell.top);
        else if (cell.bottom > height) ScrollIconsTo(hwnd, s, s.scrollY + (cell.bottom - height));
        return;
    }
    if (i < s.topRow) ScrollRowsTo(hwnd, s, i);
    else if (i >= s.topRow + RowsPerPage(hwnd, s)) ScrollRowsTo(hwnd, s, i - RowsPerPage(hwnd, s) + 1);
}

// ---- States and notifications ----

void FillListView(NMLISTVIEW& nm, const ListState& s, int i) {
    nm.iItem = i;
    if (Valid(s, i)) nm.lParam = s.items[static_cast<size_t>(i)].param;
}

// Changes the masked state bits of item i; false when the parent refused the change.
bool SetState(HWND hwnd, ListState& s, int i, UINT state, UINT mask) {
    // An item that already has the requested bits counts as success and sends no notification.
    // Otherwise the parent is asked, competing items are cleared, the new state is stored, and the
    // parent is told.
    if (!Valid(s, i)) return false;
    Item& item = s.items[static_cast<size_t>(i)];
    // Bits outside `mask` keep their value: a selected and focused item given state 0 with mask
    // LVIS_SELECTED stays focused.
    const UINT newState = (item.state & ~mask) | (state & mask);
    if (newState == item.state) return true;
    NMLISTVIEW nm{};
    FillListView(nm, s, i);
    nm.uOldState = item.state;
    nm.uNewState = newState;
    nm.uChanged = LVIF_STATE;
    if (SendNotify(hwnd, LVN_ITEMCHANGING, &nm.hdr) != 0) return false;
    // The parent may have removed items while it was being asked, so `item` may dangle from here
    // on and the code below goes by index.
    if (!Alive(hwnd, s) || !Valid(s, i)) return false;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    // One selected item with LVS_SINGLESEL, one focused item always.
    if ((newState & LVIS_SELECTED) != 0 && (style & LVS_SINGLESEL) != 0) {
        // Clears the others through this same function, so each one sends its own pair of
        // notifications before item i changes. The nested calls only remove bits. If the parent
        // refuses one, that item keeps its bit and the change to item i still goes ahead.
        for (int other = 0; other < Count(s); ++other)
            if (other != i && (s.items[static_cast<size_t>(other)].state & LVIS_SELECTED) != 0 &&
                !SetState(hwnd, s, other, 0, LVIS_SELECTED) && !Alive(hwnd, s))
                return false;
    }
    if ((newState & LVIS_FOCUSED) != 0) {
        for (int other = 0; other < Count(s); ++other)
            if (other != i && (s.items[static_cast<size_t>(other)].state & LVIS_FOCUSED) != 0 &&
                !SetState(hwnd, s, other, 0, LVIS_FOCUSED) && !Alive(hwnd, s))
                return false;
    }
    // The nested notifications can have removed items as well, so the index is checked once more
    // before the write.
    if (!Valid(s, i)) return false;
    s.items[static_cast<size_t>(i)].state = newState;
    if ((newState & LVIS_SELECTED) != 0) s.selectionMark = i;
    InvalidateItem(hwnd, s, i);
    // Sent after the new state is stored, so a parent that queries the item from its handler sees
    // the new bits.
    SendNotify(hwnd, LVN_ITEMCHANGED, &nm.hdr);
    return true;
}

// Clears the selection elsewhere first, then selects and focuses item i; SetState takes the focus
// from its old holder at that point. Items that were not selected send nothing.
void SelectOnly(HWND hwnd, ListState& s, int i) {
    for (int other = 0; other < Count(s); ++other)
        if (other != i && !SetState(hwnd, s, other, 0, LVIS_SELECTED) && !Alive(hwnd, s)) return;
    if (Valid(s, i)) SetState(hwnd, s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// LVKF_* flags of the modifier keys in a mouse message's key state.
UINT KeyFlags(WPARAM keys) {
    return ((keys & MK_CONTROL) != 0 ? LVKF_CONTROL : 0) | ((keys & MK_SHIFT) != 0 ? LVKF_SHIFT : 0);
}

// Also used for clicks on empty space: item -1 is reported with zero data and states. Old and new
// state are equal because the notification announces an action, not a state change.
LRESULT SendActivate(HWND hwnd, const ListState& s, UINT code, int i, int sub, POINT pt, WPARAM keys = 0) {
    NMITEMACTIVATE nm{};
    nm.iItem = i;
    nm.iSubItem = sub;
    nm.ptAction = pt;
    nm.uKeyFlags = KeyFlags(keys);
    if (Valid(s, i)) {
        nm.lParam = s.items[static_cast<size_t>(i)].param;
        nm.uNewState = nm.uOldState = s.items[static_cast<size_t>(i)].state;
    }
    return SendNotify(hwnd, code, &nm.hdr);
}

// Stores the new index before invalidating, so both the old and the new item repaint with the
// right look.
void SetHot(HWND hwnd, ListState& s, int i) {
    if (i == s.hot) return;
    const int old = s.hot;
    s.hot = i;
    InvalidateItem(hwnd, s, old);
    InvalidateItem(hwnd, s, i);
}

// ---- Info tips ----

void HideTip(ListState& s) {
    if (s.tip != nullptr && s.tipItem >= 0) SendMessageW(s.tip, TTM_TRACKACTIVATE, FALSE, 0);
    s.tipItem = -1;
}

// Asks the parent for the text of item i, then shows it in a tracking tooltip. The caller must
// pass a valid index, since the item's data is read without a check.
void ShowInfoTip(HWND hwnd, ListState& s, int i, POINT pt) {
    // Zero-filled, so a parent that writes nothing leaves an empty text and no tip appears.
    std::vector<wchar_t> buffer(1024, L'\0');
    NMLVGETINFOTIPW nm{};
    nm.pszText = buffer.data();
    nm.cchTextMax = static_cast<int>(buffer.size());
    nm.iItem = i;
    nm.iSubItem = 0;
    nm.lParam = s.items[static_cast<size_t>(i)].param;
    SendNotify(hwnd, LVN_GETINFOTIPW, &nm.hdr);
    // The receiver may have pointed the text at its own, longer-lived text.
    std::wstring text = nm.pszText != nullptr && nm.pszText != LPSTR_TEXTCALLBACKW ? nm.pszText : L"";
    // The text was copied before this check and belongs to this function, so it stays usable
    // whatever the parent did with its own buffer.
    if (!Alive(hwnd, s) || text.empty()) return;
    // The window is created and its tool registered once. With TTF_TRACK the tip appears only
    // where and when this code says, not by the tooltip's own mouse handling.
    if (s.tip == nullptr) {
        s.tip = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASSW, L"",
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0, GetAncestor(hwnd, GA_ROOT), nullptr,
                                nullptr, nullptr);
        if (s.tip == nullptr) return;
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        tool.hwnd = hwnd;
        tool.uId = 1;
        tool.lpszText = const_cast<LPWSTR>(L"");
        SendMessageW(s.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The window and id together name the tool, so they must match the pair registered above or
    // the text update and activation find nothing.
    tool.hwnd = hwnd;
    tool.uId = 1;
    tool.lpszText = text.data();
    SendMessageW(s.tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    POINT screen = pt;
    ClientToScreen(hwnd, &screen);
    // The tip goes 12 pixels right of and 20 below the pointer, clear of the cursor, in the screen
    // coordinates that this message expects.
    SendMessageW(s.tip, TTM_TRACKPOSITION, 0,
                 MAKELPARAM(static_cast<WORD>(screen.x + 12), static_cast<WORD>(screen.y + 20)));
    SendMessageW(s.tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    // Remembered last, once the tip is up: OnHover then does not ask for the same item again, and
    // OnMouseMove hides the tip when the mouse reaches another item or none.
    s.tipItem = i;
}

// ---- Painting ----

struct ItemColors {
    COLORREF text;
    COLORREF back;  // CLR_NONE: not filled
};

// Sends one drawing stage. The same structure travels in both directions: the parent may change
// the colours and item state in it, and the CDRF_* bits it returns decide which later stages are
// sent.
LRESULT CustomDraw(HWND hwnd, NMLVCUSTOMDRAW& cd, DWORD stage) {
    cd.nmcd.dwDrawStage = stage;
    return SendNotify(hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
}

void DrawIconItem(HWND hwnd, HDC hdc, const ListState& s, int i, const ItemColors& colors) {
    const Item& item = s.items[static_cast<size_t>(i)];
    const bool selected = (item.state & LVIS_SELECTED) != 0;
    const RECT icon = IconRect(hwnd, s, i);
    if (s.normal != nullptr)
        ImageList_Draw(s.normal, item.image, hdc, icon.left, icon.top, ILD_TRANSPARENT | (selected ? ILD_SELECTED : 0));
    // An item without a visible label gets no fill either, so its selection shows only in the
    // blended icon.
    if (!LabelsShown(s) || item.Text(0).empty()) return;
    const RECT label = LabelRect(hwnd, s, i);
    if (colors.back != CLR_NONE) FillSolid(hdc, label, colors.back);
    // An item can be made hot by LVM_SETHOTITEM even without hot tracking; it is then drawn
    // normally.
    const bool hot = i == s.hot && HotTracking(s);
    DrawLine(hdc, item.Text(0), RECT{label.left + 1, label.top, label.right - 1, label.bottom},
             hot && !selected ? HotText() : colors.text, DT_CENTER);
    if (hot && (s.exStyle & (LVS_EX_UNDERLINEHOT | LVS_EX_ONECLICKACTIVATE)) != 0) {
        SIZE extent{};
        GetTextExtentPoint32W(hdc, item.Text(0).c_str(), static_cast<int>(item.Text(0).size()), &extent);
        // Repeats the centring of the text so that the underline sits beneath it: a 41-pixel text
        // in a 75-pixel label starts 17 pixels in.
        const LONG left = label.left + (label.right - label.left - extent.cx) / 2;
        // The last pixel row of text centred in the label's height: for a label from 34 to 52 and
        // text 14 high, the text covers 36 to 50 and the line is drawn at 49.
        const LONG baseline = (label.top + label.bottom + extent.cy) / 2 - 1;
        FillSolid(hdc, RECT{left, baseline, left + extent.cx, baseline + 1}, selected ? colors.text : HotText());
    }
}

// Draws one column of one row: fill, then the icon for the first column, then the text. The fill
// covers only the sub-item's rectangle, which for column 0 begins to the right of the icon.
void DrawSubItem(HWND hwnd, HDC hdc, const ListState& s, int i, int sub, const ItemColors& colors) {
    const Item& item = s.items[static_cast<size_t>(i)];
    RECT r = SubItemRect(hwnd, s, i, sub);
    if (colors.back != CLR_NONE) FillSolid(hdc, r, colors.back);
    if (sub == 0 && s.small != nullptr) {
        const RECT icon = SmallIconRect(hwnd, s, i);
        ImageList_Draw(s.small, item.image, hdc, icon.left, icon.top, ILD_TRANSPARENT);
    }
    // Only the two low bits of the format hold the alignment; other flags are masked off. A list
    // without columns draws left-aligned.
    const UINT format = sub < static_cast<int>(s.columns.size()) && (s.columns[static_cast<size_t>(sub)].format & 3) == LVCFMT_RIGHT ? DT_RIGHT
                        : sub < static_cast<int>(s.columns.size()) && (s.columns[static_cast<size_t>(sub)].format & 3) == LVCFMT_CENTER ? DT_CENTER
                                                                                                              : DT_LEFT;
    // Six pixels are kept free at each side, or two at the left of the first column. AutoWidth
    // adds 12 per text to make up for these margins.
    DrawLine(hdc, item.Text(sub), RECT{r.left + (sub == 0 ? 2 : 6), r.top, r.right - 6, r.bottom}, colors.text, format);
}

// Paints the items that touch `update` and runs the custom-draw conversation with the parent. It
// selects no font of its own, so the caller selects one first, and it may narrow the clip region
// of `hdc`.
void PaintItems(HWND hwnd, HDC hdc, ListState& s, const RECT& update) {
    const RECT client = Client(hwnd);
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdc = hdc;
    cd.nmcd.rc = client;
    // The answer governs the whole pass: CDRF_SKIPDEFAULT leaves all drawing to the parent, and
    // the notify bits request the per-item and final stages.
    const LRESULT pre = CustomDraw(hwnd, cd, CDDS_PREPAINT);
    if (!Alive(hwnd, s) || (pre & CDRF_SKIPDEFAULT) != 0) return;
    const bool icons = IconView(hwnd);
    const bool fullRow = (s.exStyle & LVS_EX_FULLROWSELECT) != 0;
    const int rowsTop = RowsTop(s);
    // Keeps rows, and whatever the parent draws for them, off the header's strip.
    if (!icons) IntersectClipRect(hdc, 0, rowsTop, client.right, client.bottom);
    for (int i = 0; i < Count(s); ++i) {
        RECT bounds = ItemRect(hwnd, s, i, LVIR_BOUNDS);
        if (!icons) bounds.right = std::max<LONG>(bounds.right, client.right);
        RECT overlap{};
        // Also skips rows scrolled off above the header, which would otherwise still send their
        // draw notifications.
        if (!IntersectRect(&overlap, &bounds, &update) || (!icons && bounds.bottom <= rowsTop)) continue;
        const Item& item = s.items[static_cast<size_t>(i)];
        const bool selected = (item.state & LVIS_SELECTED) != 0;
        cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
        cd.nmcd.rc = bounds;
        cd.nmcd.lItemlParam = item.param;
        cd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | ((item.state & LVIS_FOCUSED) != 0 ? CDIS_FOCUS : 0) |
                             (i == s.hot ? CDIS_HOT : 0);
        // Reset for each item, because the parent may have changed these fields while the previous
        // one was drawn.
        cd.clrText = s.text;
        cd.clrTextBk = s.textBk;
        cd.iSubItem = 0;
        LRESULT itemResult = CDRF_DODEFAULT;
        if ((pre & CDRF_NOTIFYITEMDRAW) != 0) itemResult = CustomDraw(hwnd, cd, CDDS_ITEMPREPAINT);
        if (!Alive(hwnd, s) || !Valid(s, i)) return;
        // The receiver's colours hold; selected items it left alone get the highlight.
        const bool recoloured = cd.clrText != s.text || cd.clrTextBk != s.textBk;
        // The parent can suppress the highlight in two ways: by clearing CDIS_SELECTED in the item
        // state or by changing either colour.
        const bool highlight = selected && (cd.nmcd.uItemState & CDIS_SELECTED) != 0 && !recoloured;
        ItemColors colors{highlight ? HighlightText() : cd.clrText, highlight ? Highlight() : cd.clrTextBk};
        if ((itemResult & CDRF_SKIPDEFAULT) == 0) {
            if (icons) {
                DrawIconItem(hwnd, hdc, s, i, colors);
            } else {
                const int columns = std::max<int>(1, static_cast<int>(s.columns.size()));
                for (int sub = 0; sub < columns; ++sub) {
                    ItemColors subColors = colors;
                    // Without full-row selection only the first column shows the highlight; the
                    // others return to the list's own colours.
                    if (highlight && !fullRow && sub > 0) subColors = ItemColors{s.text, s.textBk};
                    if ((itemResult & CDRF_NOTIFYSUBITEMDRAW) != 0 && !s.columns.empty()) {
                        // The sub-item stage starts from the colours settled for the item, so a
                        // parent that leaves them alone gets the highlight or its own item
                        // colours.
                        cd.clrText = subColors.text;
                        cd.clrTextBk = subColors.back;
                        cd.iSubItem = sub;
                        cd.nmcd.rc = SubItemRect(hwnd, s, i, sub);
                        const LRESULT subResult = CustomDraw(hwnd, cd, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
                        if (!Alive(hwnd, s) || !Valid(s, i)) return;
                        if ((subResult & CDRF_SKIPDEFAULT) != 0) continue;
                        subColors = ItemColors{cd.clrText, cd.clrTextBk};
                    }
                    DrawSubItem(hwnd, hdc, s, i, sub, subColors);
                }
            }
        }
        if ((itemResult & CDRF_NOTIFYPOSTPAINT) != 0) {
            // The sub-item loop left its last rectangle and index in the structure, so the item's
            // own values are put back. This stage is sent even for items the parent drew itself.
            cd.nmcd.rc = bounds;
            cd.iSubItem = 0;
            CustomDraw(hwnd, cd, CDDS_ITEMPOSTPAINT);
            if (!Alive(hwnd, s)) return;
        }
    }
    if ((pre & CDRF_NOTIFYPOSTPAINT) != 0) {
        cd.nmcd.rc = client;
        CustomDraw(hwnd, cd, CDDS_POSTPAINT);
    }
}

// ---- Items ----

void ApplyItem(HWND hwnd, ListState& s, int i, const LVITEMW& from) {
    // This reference is used only before the SetState call at the end, whose notifications may let
    // the parent change the item list.
    Item& item = s.items[static_cast<size_t>(i)];
    // Sub-items are limited to 0 to 255, in line with the limit of 256 columns, so a stray index
    // cannot grow the vector without bound.
    if ((from.mask & LVIF_TEXT) != 0 && from.iSubItem >= 0 && from.iSubItem < 256) {
        // Setting sub-item 3 of an item that has one text grows it to four, with empty strings at
        // 1 and 2.
        if (static_cast<int>(item.texts.size()) <= from.iSubItem) item.texts.resize(static_cast<size_t>(from.iSubItem) + 1);
        item.texts[static_cast<size_t>(from.iSubItem)] =
            from.pszText != nullptr && from.pszText != LPSTR_TEXTCALLBACKW ? from.pszText : L"";
    }
    // Image, data and state belong to the whole item, so they are ignored when a sub-item is being
    // set.
    if (from.iSubItem == 0) {
        if ((from.mask & LVIF_IMAGE) != 0) item.image = from.iImage;
        if ((from.mask & LVIF_PARAM) != 0) item.param = from.lParam;
    }
    InvalidateItem(hwnd, s, i);
    if ((from.mask & LVIF_STATE) != 0 && from.iSubItem == 0) SetState(hwnd, s, i, from.state, from.stateMask);
}

// Returns the index actually used, or -1. A position past the end appends: inserting at 100 into a
// list of 5 yields 5.
int InsertItem(HWND hwnd, ListState& s, const LVITEMW& from) {
    if (from.iItem < 0 || from.iSubItem != 0) return -1;
    const int at = std::min(from.iItem, Count(s));
    s.items.insert(s.items.begin() + at, Item{});
    // Items from `at` on have moved down one place: with item 3 hot, an insertion at 2 makes it 4.
    // The value -1 is never shifted, since `at` is not negative.
    if (s.hot >= at) ++s.hot;
    if (s.selectionMark >= at) ++s.selectionMark;
    LVITEMW copy = from;
    // The state is held back here and stored directly below, so a new item's first state sends no
    // change notifications.
    copy.mask &= ~LVIF_STATE;
    ApplyItem(hwnd, s, at, copy);
    if ((from.mask & LVIF_STATE) != 0) s.items[static_cast<size_t>(at)].state = from.state & from.stateMask;
    Invalidate(hwnd, s);
    return at;
}

// Removes the item without notifying the parent. The stored indices follow: an index equal to i is
// cleared, and a later one moves up by one.
bool DeleteItem(HWND hwnd, ListState& s, int i) {
    if (!Valid(s, i)) return false;
    s.items.erase(s.items.begin() + i);
    if (s.hot == i) s.hot = -1;
    else if (s.hot > i) --s.hot;
    if (s.selectionMark == i) s.selectionMark = -1;
    else if (s.selectionMark > i) --s.selectionMark;
    if (s.tipItem == i) HideTip(s);
    // A press made before the deletion no longer counts, so its release does not report a click on
    // whatever item has moved into place.
    s.pressPending = false;
    s.topRow = std::clamp(s.topRow, 0, std::max(0, Count(s) - 1));
    Invalidate(hwnd, s);
    return true;
}

// The sub-item index comes from `to`; a sub-item without a stored text is copied out as an empty
// string.
int GetItemText(const ListState& s, int i, const LVITEMW* to) {
    if (!Valid(s, i) || to == nullptr) return 0;
    return CopyOut(s.items[static_cast<size_t>(i)].Text(to->iSubItem), to->pszText, to->cchTextMax);
}

// Finds the first match after `start`, which is itself excluded; -1 searches from the beginning.
// All the requested conditions must hold, and without either flag the next index is returned as it
// is. Only the selected and focused flags are examined.
int NextItem(const ListState& s, int start, UINT flags) {
    for (int i = std::max(0, start + 1); i < Count(s); ++i) {
        const UINT state = s.items[static_cast<size_t>(i)].state;
        if ((flags & LVNI_SELECTED) != 0 && (state & LVIS_SELECTED) == 0) continue;
        if ((flags & LVNI_FOCUSED) != 0 && (state & LVIS_FOCUSED) == 0) continue;
        return i;
    }
    return -1;
}

int FindItem(const ListState& s, int start, const LVFINDINFOW& find) {
    const int n = Count(s);
    const int first = start < 0 ? 0 : start + 1;
    // With wrapping, all n items are visited, ending at the start item: start 2 of 5 visits 3, 4,
    // 0, 1, 2. Without it only 3 and 4 are visited.
    const int limit = (find.flags & LVFI_WRAP) != 0 ? n : n - first;
    for (int k = 0; k < limit; ++k) {
        const int i = (first + k) % std::max(1, n);
        if (i >= n) break;
        const Item& item = s.items[static_cast<size_t>(i)];
        // A search by item data ignores the text, even if string flags are set too.
        if ((find.flags & LVFI_PARAM) != 0) {
            if (item.param == find.lParam) return i;
            continue;
        }
        if ((find.flags & (LVFI_STRING | LVFI_PARTIAL)) != 0 && find.psz != nullptr) {
            const std::wstring wanted = find.psz;
            const std::wstring& text = item.Text(0);
            // A partial search compares just the beginning of the label, cut to the wanted length:
            // "rep" finds "Report". Case is ignored in both kinds of text search.
            std::wstring a = (find.flags & LVFI_PARTIAL) != 0 ? text.substr(0, wanted.size()) : text;
            std::wstring b = wanted;
            std::transform(a.begin(), a.end(), a.begin(), ::towlower);
            std::transform(b.begin(), b.end(), b.begin(), ::towlower);
            if (a == b) return i;
        }
    }
    return -1;
}

// Sorts with the caller's comparison of item data (by index with `byIndex`). The
// comparison sees the items as they were until the sort is done.
bool Sort(HWND hwnd, ListState& s, PFNLVCOMPARE compare, LPARAM data, bool byIndex) {
    if (compare == nullptr) return false;
    // Indices are sorted instead of the items, so a comparison that asks the list for texts by
    // index gets stable answers while the sort runs.
    std::vector<int> order(s.items.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<LPARAM> params;
    params.reserve(s.items.size());
    for (const Item& item : s.items) params.push_back(item.param);
    // Stable, so items that compare equal keep their order and sorting by one column after another
    // gives nested ordering.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const LPARAM x = byIndex ? static_cast<LPARAM>(a) : params[static_cast<size_t>(a)];
        const LPARAM y = byIndex ? static_cast<LPARAM>(b) : params[static_cast<size_t>(b)];
        return compare(x, y, data) < 0;
    });
    // The comparison is the caller's code and may have destroyed the list or changed its length;
    // the computed order no longer fits then and is dropped.
    if (!Alive(hwnd, s) || order.size() != s.items.size()) return false;
    std::vector<Item> sorted;
    sorted.reserve(order.size());
    // Whole items are moved, so texts, images, data and selection travel together.
    for (int from : order) sorted.push_back(std::move(s.items[static_cast<size_t>(from)]));
    s.items = std::move(sorted);
    // The old index would now name a different item; the next mouse move finds the hot item
    // afresh.
    s.hot = -1;
    Invalidate(hwnd, s);
    return true;
}

void InsertColumn(HWND hwnd, ListState& s, int index, const LVCOLUMNW& from) {
    // Positions outside the list are clamped: a negative index inserts in front, a large one
    // appends.
    const size_t at = std::min(static_cast<size_t>(std::max(0, index)), s.columns.size());
    Column column;
    if ((from.mask & LVCF_TEXT) != 0 && from.pszText != nullptr) column.text = from.pszText;
    if ((from.mask & LVCF_WIDTH) != 0) column.width = std::max(0, from.cx);
    if ((from.mask & LVCF_FMT) != 0) column.format = from.fmt;
    s.columns.insert(s.columns.begin() + static_cast<std::ptrdiff_t>(at), column);
    // Sub-item texts move with their columns.
    if (at < s.columns.size() - 1)
        for (Item& item : s.items)
            if (item.texts.size() > at) item.texts.insert(item.texts.begin() + static_cast<std::ptrdiff_t>(at), std::wstring());
    if (s.header != nullptr) {
        // The header keeps its own copy of each column, so it is told of the same text, width and
        // alignment. The two low format bits have the same values for both controls.
        HDITEMW h{};
        h.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        h.pszText = column.text.data();
        h.cxy = column.width;
        h.fmt = HDF_STRING | (column.format & 3);
        SendMessageW(s.header, HDM_INSERTITEMW, at, reinterpret_cast<LPARAM>(&h));
    }
    Invalidate(hwnd, s);
}

// Width that fits the longest text of the column, measured in the list's font. A longest text of
// 60 pixels gives 72, and 90 in the first column with 16-pixel images. `column` must be valid when
// the header text is included.
int AutoWidth(HWND hwnd, const ListState& s, int column, bool useHeader) {
    HDC hdc = GetDC(hwnd);
    SelectObject(hdc, controls::FontOr(s.font));
    int width = 0;
    auto measure = [&](const std::wstring& text) {
        SIZE extent{};
        GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &extent);
        width = std::max<int>(width, extent.cx + 12);
    };
    for (const Item& item : s.items) measure(item.Text(column));
    if (useHeader) measure(s.columns[static_cast<size_t>(column)].text);
    ReleaseDC(hwnd, hdc);
    if (column == 0 && s.small != nullptr) width += ImageSize(s.small).cx + 2;
    return width;
}

bool SetColumnWidth(HWND hwnd, ListState& s, int column, int width) {
    if (column < 0 || column >= static_cast<int>(s.columns.size())) return false;
    // The two automatic sizes are negative codes, so they must be replaced by a measured width
    // before negative values are clamped to 0 below.
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
        width = AutoWidth(hwnd, s, column, width == LVSCW_AUTOSIZE_USEHEADER);
    s.columns[static_cast<size_t>(column)].width = std::max(0, width);
    if (s.header != nullptr) {
        HDITEMW h{};
        h.mask = HDI_WIDTH;
        h.cxy = s.columns[static_cast<size_t>(column)].width;
        SendMessageW(s.header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&h));
    }
    Invalidate(hwnd, s);
    return true;
}

// ---- Mouse ----

void OnButtonDown(HWND hwnd, ListState& s, POINT pt, WPARAM keys) {
    // The list takes the focus on a press so that the arrow keys then go to it.
    if (GetFocus() != hwnd) SetFocus(hwnd);
    HideTip(s);
    const int i = HitTest(hwnd, s, pt, nullptr, nullptr);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    // Ctrl toggles the pressed item and leaves the other selections alone. With LVS_SINGLESEL it
    // acts like a plain press.
    if (i >= 0 && (keys & MK_CONTROL) != 0 && (style & LVS_SINGLESEL) == 0) {
        const UINT state = s.items[static_cast<size_t>(i)].state;
        // The exclusive-or flips only the selected bit, while the focused bit is always set, so an
        // item being deselected still takes the focus.
        SetState(hwnd, s, i, (state ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else if (i >= 0) {
        SelectOnly(hwnd, s, i);
    } else {
        // A press on empty space clears the selection but leaves the focused item as the starting
        // point for the keyboard.
        for (int other = 0; other < Count(s); ++other)
            if (!SetState(hwnd, s, other, 0, LVIS_SELECTED) && !Alive(hwnd, s)) return;
    }
    if (!Alive(hwnd, s)) return;
    s.pressPending = true;
}

void OnMouseMove(HWND hwnd, ListState& s, POINT pt) {
    if (!s.tracking) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        s.tracking = TrackMouseEvent(&track) != FALSE;
    }
    const int i = HitTest(hwnd, s, pt, nullptr, nullptr);
    // Asked only when the item under the mouse differs from the hot one, including -1 on leaving
    // all items. A refusal leaves `hot` as it was, so the parent is asked again on the next move.
    if (HotTracking(s) && i != s.hot) {
        NMLISTVIEW nm{};
        FillListView(nm, s, i);
        nm.ptAction = pt;
        const LRESULT refused = SendNotify(hwnd, LVN_HOTTRACK, &nm.hdr);
        if (!Alive(hwnd, s)) return;
        if (refused == 0) SetHot(hwnd, s, i);
    }
    if (i != s.tipItem) HideTip(s);
    // The hover timer starts again whenever the mouse leaves a small square around the
    // point where it rested.
    if (std::abs(pt.x - s.hoverAt.x) > kHoverSlop || std::abs(pt.y - s.hoverAt.y) > kHoverSlop) {
        s.hoverAt = pt;
        // Setting a timer with the same id restarts its countdown, so a mouse that keeps moving
        // never triggers a hover.
        SetTimer(hwnd, kHoverTimer, s.hoverTime, nullptr);
    }
}

void OnHover(HWND hwnd, ListState& s) {
    // One hover per rest: the timer starts again only when the mouse leaves the slop square or
    // returns after leaving the window.
    KillTimer(hwnd, kHoverTimer);
    // A timer message carries no mouse position, so the current one is fetched. It may lie outside
    // the list by now, which is checked below.
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(hwnd, &pt);
    const RECT client = Client(hwnd);
    if (!IsWindowVisible(hwnd) || !PtInRect(&client, pt)) return;
    NMHDR nm{};
    const LRESULT refused = SendNotify(hwnd, NM_HOVER, &nm);
    if (!Alive(hwnd, s)) return;
    // Tested after the notification, because the parent may have changed the items while handling
    // it.
    const int i = HitTest(hwnd, s, pt, nullptr, nullptr);
    if (refused == 0 && (s.exStyle & LVS_EX_TRACKSELECT) != 0 && i >= 0 &&
        (s.items[static_cast<size_t>(i)].state & LVIS_SELECTED) == 0)
        SelectOnly(hwnd, s, i);
    // Selecting notifies the parent as well, so both checks are repeated before the tip reads the
    // item.
    if (!Alive(hwnd, s) || !Valid(s, i)) return;
    if ((s.exStyle & LVS_EX_INFOTIP) != 0 && i != s.tipItem) ShowInfoTip(hwnd, s, i, pt);
}

void OnKey(HWND hwnd, ListState& s, WPARAM key) {
    const int focused = NextItem(s, -1, LVNI_FOCUSED);
    const int n = Count(s);
    if (n == 0) return;
    if (key == kVkReturn) {
        // Return is reported first as a key, then as activation of the focused item if the list
        // and that item still exist. The point is (0, 0) because no mouse was involved.
        NMHDR nm{};
        SendNotify(hwnd, NM_RETURN, &nm);
        if (Alive(hwnd, s) && Valid(s, focused)) SendActivate(hwnd, s, LVN_ITEMACTIVATE, focused, 0, POINT{0, 0});
        return;
    }
    // With no focused item, moves count from the first one, so Down goes to item 1 and Up to item
    // 0.
    int to = focused < 0 ? 0 : focused;
    // In icon view Up and Down move by one grid row, that is, by as many items as there are
    // columns.
    const int step = IconView(hwnd) ? IconColumns(hwnd, s) : 1;
    if (key == kVkUp) to -= step;
    else if (key == kVkDown) to += step;
    else if (key == kVkLeft && IconView(hwnd)) to -= 1;
    else if (key == kVkRight && IconView(hwnd)) to += 1;
    else if (key == kVkHome) to = 0;
    else if (key == kVkEnd) to = n - 1;
    else if (key == kVkPrior && !IconView(hwnd)) to -= RowsPerPage(hwnd, s);
    else if (key == kVkNext && !IconView(hwnd)) to += RowsPerPage(hwnd, s);
    else return;
    // Moves past an end stop at the first or last item: with 10 icons in 4 columns, Down from item
    // 8 aims at 12 and lands on 9.
    to = std::clamp(to, 0, n - 1);
    SelectOnly(hwnd, s, to);
    if (Alive(hwnd, s)) EnsureVisible(hwnd, s, to);
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ListState* state = StateOf(hwnd);
    // Windows receive messages before WM_CREATE and may get some after the state is deleted; these
    // must not reach the cases below, which use the state without a check.
    if (state == nullptr && message != WM_CREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CREATE: {
            auto owned = std::make_unique<ListState>();
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // Decided once, from the style the window is created with.
            if ((create->style & LVS_TYPEMASK) == LVS_REPORT && (create->style & LVS_NOCOLUMNHEADER) == 0) {
                owned->header = CreateWindowExW(0, WC_HEADERW, L"", WS_CHILD | WS_VISIBLE, 0, 0, create->cx,
                                                kListHeaderHeight, hwnd, nullptr, nullptr, nullptr);
            }
            return AttachPropState(hwnd, kStateProp, std::move(owned));
        }
        // The tooltip is a popup and not a child, so it is not destroyed along with the list's
        // children. The state stays until WM_NCDESTROY, since messages can still arrive before
        // then.
        case WM_DESTROY:
            KillTimer(hwnd, kHoverTimer);
            if (state->tip != nullptr && IsWindow(state->tip)) DestroyWindow(state->tip);
            state->tip = nullptr;
            return 0;
        case WM_NCDESTROY: return DeletePropState<ListState>(hwnd, kStateProp);
        case WM_SIZE:
            if (state->header != nullptr)
                SetWindowPos(state->header, nullptr, 0, 0, LOWORD(lParam), kListHeaderHeight, SWP_NOZORDER | SWP_NOACTIVATE);
            // A new size changes the rows per page or the icon columns, so the bar must be
            // recomputed along with the repaint.
            Invalidate(hwnd, *state);
            return 0;
        case WM_VSCROLL: ScrollByBar(hwnd, *state, LOWORD(wParam)); return 0;
        case WM_SETFONT:
            // The header shows the list's font too.
            if (state->header != nullptr) SendMessageW(state->header, WM_SETFONT, wParam, lParam);
            return StoreFont(hwnd, state->font, wParam, lParam);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
        case kWmSetRedraw:
            state->redraw = wParam != 0;
            // Catches up on whatever changed while redraw was off, in a single repaint.
            if (state->redraw) Invalidate(hwnd, *state);
            return 0;
        case WM_ERASEBKGND: {
            // With no background colour nothing is erased, and 0 tells the system so.
            if (state->background == CLR_NONE) return 0;
            FillSolid(reinterpret_cast<HDC>(wParam), Client(hwnd), state->background);
            return 1;
        }
        case WM_PAINT: {
            // A caller may pass its own device context, such as a memory bitmap. The whole client
            // area is then drawn, and the saved state takes back the font and the clipping so the
            // caller's context is unchanged.
            if (wParam != 0) {
                const RECT all = Client(hwnd);
                const int saved = SaveDC(reinterpret_cast<HDC>(wParam));
                SelectObject(reinterpret_cast<HDC>(wParam), controls::FontOr(state->font));
                PaintItems(hwnd, reinterpret_cast<HDC>(wParam), *state, all);
                RestoreDC(reinterpret_cast<HDC>(wParam), saved);
                // There is no BeginPaint on this path to validate the window, so it is done here;
                // otherwise WM_PAINT would keep coming.
                ValidateRect(hwnd, nullptr);
                return 0;
            }
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            SelectObject(hdc, controls::FontOr(state->font));
            PaintItems(hwnd, hdc, *state, ps.rcPaint);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: OnButtonDown(hwnd, *state, PointOf(lParam), wParam); return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            // A release whose press went elsewhere, or was cancelled by a deletion or a double
            // click, is no click.
            if (!state->pressPending) return 0;
            state->pressPending = false;
            const POINT pt = PointOf(lParam);
            int sub = 0;
            // The click is reported for the item under the release point, which need not be the
            // pressed one.
            const int i = HitTest(hwnd, *state, pt, nullptr, &sub);
            const bool left = message == WM_LBUTTONUP;
            SendActivate(hwnd, *state, left ? NM_CLICK : NM_RCLICK, i, sub, pt, wParam);
            if (left && Alive(hwnd, *state) && i >= 0 && (state->exStyle & LVS_EX_ONECLICKACTIVATE) != 0)
                SendActivate(hwnd, *state, LVN_ITEMACTIVATE, i, sub, pt, wParam);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            const POINT pt = PointOf(lParam);
            // The system sends this message in place of the second press, so the selection and
            // focus work of a press is done here.
            OnButtonDown(hwnd, *state, pt, wParam);
            if (!Alive(hwnd, *state)) return 0;
            state->pressPending = false;  // the release of a double click is no click
            int sub = 0;
            const int i = HitTest(hwnd, *state, pt, nullptr, &sub);
            const bool left = message == WM_LBUTTONDBLCLK;
            SendActivate(hwnd, *state, left ? NM_DBLCLK : NM_RDBLCLK, i, sub, pt, wParam);
            if (left && Alive(hwnd, *state) && i >= 0 &&
                (state->exStyle & (LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE)) == 0)
                SendActivate(hwnd, *state, LVN_ITEMACTIVATE, i, sub, pt, wParam);
            return 0;
        }
        case WM_MOUSEMOVE: OnMouseMove(hwnd, *state, PointOf(lParam)); return 0;
        case WM_MOUSELEAVE:
            state->tracking = false;
            KillTimer(hwnd, kHoverTimer);
            // Returned to the far-off start value, so the hover timer starts again as soon as the
            // mouse comes back.
            state->hoverAt = POINT{-1000, -1000};
            HideTip(*state);
            if (HotTracking(*state)) SetHot(hwnd, *state, -1);
            return 0;
        case WM_TIMER:
            if (wParam == kHoverTimer) {
                OnHover(hwnd, *state);
                return 0;
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case WM_SETCURSOR:
            // Only over an item that one or two clicks would activate; the caller's cursor is
            // preferred to the system hand.
            if (LOWORD(lParam) == HTCLIENT && state->hot >= 0 &&
                (state->exStyle & (LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE)) != 0) {
                SetCursor(state->hotCursor != nullptr ? state->hotCursor : LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case WM_MOUSEWHEEL: {
            // The high word is signed. Movements of less than a full notch divide to 0 and do not
            // scroll.
            const int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
            // One notch moves three rows or, as three thirds, about one icon cell. The minus sign
            // makes turning the wheel forward scroll toward the top.
            ScrollBy(hwnd, *state, -notches * 3 * (IconView(hwnd) ? state->spacing.cy / 3 : kListRowHeight));
            return 0;
        }
        case WM_KEYDOWN: OnKey(hwnd, *state, wParam); return 0;
        // Without this answer a dialog would use the arrow keys to move between its controls.
        case WM_GETDLGCODE: return 0x0001;  // DLGC_WANTARROWS
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // A click on a header item is passed on as a column click, with -1 as the item and the
            // column as the sub-item. The list does not sort by itself.
            if (header != nullptr && header->hwndFrom == state->header && header->code == HDN_ITEMCLICKW) {
                NMLISTVIEW nm{};
                nm.iItem = -1;
                nm.iSubItem = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
                SendNotify(hwnd, LVN_COLUMNCLICK, &nm.hdr);
            }
            return 0;
        }

        case LVM_GETBKCOLOR: return static_cast<LRESULT>(state->background);
        case LVM_SETBKCOLOR:
            state->background = static_cast<COLORREF>(lParam);
            Invalidate(hwnd, *state);
            return TRUE;
        case LVM_GETTEXTCOLOR: return static_cast<LRESULT>(state->text);
        case LVM_SETTEXTCOLOR:
            state->text = static_cast<COLORREF>(lParam);
            Invalidate(hwnd, *state);
            return TRUE;
        case LVM_GETTEXTBKCOLOR: return static_cast<LRESULT>(state->textBk);
        case LVM_SETTEXTBKCOLOR:
            state->textBk = static_cast<COLORREF>(lParam);
            Invalidate(hwnd, *state);
            return TRUE;
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL ? state->normal
                                             : wParam == LVSIL_SMALL ? state->small
                                                                     : nullptr);
        case LVM_SETIMAGELIST: {
            // Other list kinds are not stored, and the call returns 0 for them. The replaced list
            // is handed back, as its creator still has to destroy it.
            HIMAGELIST* slot = wParam == LVSIL_NORMAL ? &state->normal : wParam == LVSIL_SMALL ? &state->small : nullptr;
            if (slot == nullptr) return 0;
            HIMAGELIST previous = *slot;
            *slot = reinterpret_cast<HIMAGELIST>(lParam);
            Invalidate(hwnd, *state);
            return reinterpret_cast<LRESULT>(previous);
        }
        case LVM_GETITEMCOUNT: return Count(*state);
        case LVM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            return item != nullptr ? InsertItem(hwnd, *state, *item) : -1;
        }
        case LVM_SETITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (item == nullptr || !Valid(*state, item->iItem)) return FALSE;
            ApplyItem(hwnd, *state, item->iItem, *item);
            return TRUE;
        }
        case LVM_GETITEMW: {
            auto* to = reinterpret_cast<LVITEMW*>(lParam);
            if (to == nullptr || !Valid(*state, to->iItem)) return FALSE;
            const Item& item = state->items[static_cast<size_t>(to->iItem)];
            if ((to->mask & LVIF_TEXT) != 0) GetItemText(*state, to->iItem, to);
            if ((to->mask & LVIF_IMAGE) != 0) to->iImage = item.image;
            if ((to->mask & LVIF_PARAM) != 0) to->lParam = item.param;
            if ((to->mask & LVIF_STATE) != 0) to->state = item.state & to->stateMask;
            return TRUE;
        }
        case LVM_SETITEMTEXTW: {
            const auto* from = reinterpret_cast<const LVITEMW*>(lParam);
            const int i = static_cast<int>(wParam);
            if (from == nullptr || !Valid(*state, i)) return FALSE;
            // The item index comes from the message, so the caller's mask and item index are not
            // relied on; forcing the mask to text keeps the other fields from being applied.
            LVITEMW copy = *from;
            copy.mask = LVIF_TEXT;
            ApplyItem(hwnd, *state, i, copy);
            return TRUE;
        }
        case LVM_GETITEMTEXTW: return GetItemText(*state, static_cast<int>(wParam), reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_DELETEITEM: return DeleteItem(hwnd, *state, static_cast<int>(wParam)) ? TRUE : FALSE;
        case LVM_DELETEALLITEMS:
            // The stored indices and scroll positions are all reset with the items, since none of
            // them would refer to anything afterwards.
            state->items.clear();
            state->hot = -1;
            state->selectionMark = -1;
            state->topRow = 0;
            state->scrollY = 0;
            state->pressPending = false;
            HideTip(*state);
            Invalidate(hwnd, *state);
            return TRUE;
        case LVM_SETITEMSTATE: {
            const auto* from = reinterpret_cast<const LVITEMW*>(lParam);
            if (from == nullptr) return FALSE;
            const int i = static_cast<int>(static_cast<LONG_PTR>(wParam));
            if (i == -1) {
                for (int k = 0; k < Count(*state); ++k) SetState(hwnd, *state, k, from->state, from->stateMask);
                return TRUE;
            }
            return Valid(*state, i) && SetState(hwnd, *state, i, from->state, from->stateMask) ? TRUE : FALSE;
        }
        case LVM_GETITEMSTATE: {
            const int i = static_cast<int>(wParam);
            return Valid(*state, i) ? static_cast<LRESULT>(state->items[static_cast<size_t>(i)].state & lParam) : 0;
        }
        case LVM_GETNEXTITEM: return NextItem(*state, static_cast<int>(static_cast<LONG_PTR>(wParam)), static_cast<UINT>(lParam));
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(state->items.begin(), state->items.end(),
                                 [](const Item& item) { return (item.state & LVIS_SELECTED) != 0; });
        case LVM_GETITEMRECT: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            // On input `left` holds the LVIR_* code for the wanted part; it is read before the
            // rectangle is overwritten.
            if (rect == nullptr || !Valid(*state, i)) return FALSE;
            *rect = ItemRect(hwnd, *state, i, rect->left);
            return TRUE;
        }
        case LVM_GETITEMPOSITION: {
            auto* point = reinterpret_cast<POINT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (point == nullptr || !Valid(*state, i)) return FALSE;
            const RECT r = ItemRect(hwnd, *state, i, LVIR_BOUNDS);
            *point = POINT{r.left, r.top};
            return TRUE;
        }
        case LVM_HITTEST:
        case LVM_SUBITEMHITTEST: {
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (info == nullptr) return -1;
            int sub = 0;
            info->iItem = HitTest(hwnd, *state, info->pt, &info->flags, &sub);
            // Only the sub-item form writes this field; the plain hit test leaves the caller's
            // value untouched.
            if (message == LVM_SUBITEMHITTEST) info->iSubItem = info->iItem >= 0 ? sub : 0;
            return info->iItem;
        }
        case LVM_ENSUREVISIBLE: EnsureVisible(hwnd, *state, static_cast<int>(wParam)); return TRUE;
        case LVM_SCROLL: ScrollBy(hwnd, *state, static_cast<int>(lParam)); return TRUE;
        case LVM_GETTOPINDEX: return IconView(hwnd) ? 0 : state->topRow;
        case LVM_GETCOUNTPERPAGE: return IconView(hwnd) ? Count(*state) : RowsPerPage(hwnd, *state);
        case LVM_REDRAWITEMS:
            // Both ends of the range are included, and the part past the last item is ignored.
            for (int i = static_cast<int>(wParam); i <= static_cast<int>(lParam) && i < Count(*state); ++i)
                InvalidateItem(hwnd, *state, i);
            return TRUE;
        case LVM_UPDATE: InvalidateItem(hwnd, *state, static_cast<int>(wParam)); return TRUE;
        case LVM_ARRANGE: Invalidate(hwnd, *state); return TRUE;
        case LVM_GETHEADER: return reinterpret_cast<LRESULT>(state->header);
        case LVM_INSERTCOLUMNW: {
            const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
            // ApplyItem accepts texts for sub-items up to 255, so a column beyond that could never
            // show one.
            if (column == nullptr || state->columns.size() >= 256) return -1;
            const int at = std::min(static_cast<int>(wParam), static_cast<int>(state->columns.size()));
            InsertColumn(hwnd, *state, at, *column);
            return at;
        }
        case LVM_DELETECOLUMN: {
            const size_t at = wParam;
            if (at >= state->columns.size()) return FALSE;
            state->columns.erase(state->columns.begin() + static_cast<std::ptrdiff_t>(at));
            // Later texts move left with their columns: deleting column 1 turns "a", "b", "c" into
            // "a", "c". An item's only text is kept, so it does not lose its label.
            for (Item& item : state->items)
                if (item.texts.size() > at && item.texts.size() > 1) item.texts.erase(item.texts.begin() + static_cast<std::ptrdiff_t>(at));
            if (state->header != nullptr) SendMessageW(state->header, HDM_DELETEITEM, at, 0);
            Invalidate(hwnd, *state);
            return TRUE;
        }
        case LVM_GETCOLUMNW: {
            auto* to = reinterpret_cast<LVCOLUMNW*>(lParam);
            if (to == nullptr || wParam >= state->columns.size()) return FALSE;
            const Column& column = state->columns[wParam];
            if ((to->mask & LVCF_TEXT) != 0) CopyOut(column.text, to->pszText, to->cchTextMax);
            if ((to->mask & LVCF_WIDTH) != 0) to->cx = column.width;
            if ((to->mask & LVCF_FMT) != 0) to->fmt = column.format;
            if ((to->mask & LVCF_SUBITEM) != 0) to->iSubItem = static_cast<int>(wParam);
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH:
            return wParam < state->columns.size() ? state->columns[wParam].width : 0;
        case LVM_SETCOLUMNWIDTH:
            // The low word is read as signed so that the negative automatic-size codes arrive
            // intact.
            return SetColumnWidth(hwnd, *state, static_cast<int>(wParam), static_cast<short>(LOWORD(lParam))) ? TRUE : FALSE;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD previous = state->exStyle;
            // A mask of 0 means that the whole style is replaced. Otherwise only the masked bits
            // change: 0x21 with mask 0x20 and value 0 becomes 0x01.
            const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
            state->exStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
            // Without hot tracking no mouse move would clear the hot item any more, so it is
            // cleared now.
            if (!HotTracking(*state)) SetHot(hwnd, *state, -1);
            Invalidate(hwnd, *state);
            return static_cast<LRESULT>(previous);
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return static_cast<LRESULT>(state->exStyle);
        case LVM_SETICONSPACING: {
            const LRESULT previous = MAKELPARAM(static_cast<WORD>(state->spacing.cx), static_cast<WORD>(state->spacing.cy));
            // Read as signed, so -1 in either half asks for the default. Each direction is treated
            // separately, and 0 also restores the default.
            const short cx = static_cast<short>(LOWORD(lParam));
            const short cy = static_cast<short>(HIWORD(lParam));
            state->spacing.cx = cx <= 0 ? kListIconSpacing : cx;
            state->spacing.cy = cy <= 0 ? kListIconSpacing : cy;
            Invalidate(hwnd, *state);
            return previous;
        }
        case LVM_SETWORKAREAS: {
            const auto* areas = reinterpret_cast<const RECT*>(lParam);
            // At most 16 areas are kept. A null pointer or a count of 0 empties the list, and the
            // icons then use the whole client area.
            const size_t count = areas != nullptr ? std::min<size_t>(wParam, 16) : 0;
            state->workAreas.assign(areas, areas + count);
            Invalidate(hwnd, *state);
            return TRUE;
        }
        case LVM_GETWORKAREAS: {
            auto* areas = reinterpret_cast<RECT*>(lParam);
            if (areas == nullptr) return FALSE;
            // Fills no more entries than there are stored areas, so a caller with a larger array
            // learns the real number from LVM_GETNUMBEROFWORKAREAS.
            for (size_t k = 0; k < std::min<size_t>(wParam, state->workAreas.size()); ++k) areas[k] = state->workAreas[k];
            return TRUE;
        }
        case LVM_GETNUMBEROFWORKAREAS: {
            auto* count = reinterpret_cast<UINT*>(lParam);
            if (count != nullptr) *count = static_cast<UINT>(state->workAreas.size());
            return TRUE;
        }
        case LVM_SETHOTITEM: {
            const int previous = state->hot;
            // An index outside the list clears the hot item. The parent is not asked here, as it
            // is for mouse moves.
            SetHot(hwnd, *state, Valid(*state, static_cast<int>(wParam)) ? static_cast<int>(wParam) : -1);
            return previous;
        }
        case LVM_GETHOTITEM: return state->hot;
        case LVM_SETHOTCURSOR: {
            HCURSOR previous = state->hotCursor;
            state->hotCursor = reinterpret_cast<HCURSOR>(lParam);
            return reinterpret_cast<LRESULT>(previous);
        }
        case LVM_GETTOOLTIPS: return reinterpret_cast<LRESULT>(state->tip);
        case LVM_GETHOTCURSOR: return reinterpret_cast<LRESULT>(state->hotCursor);
        case LVM_SETHOVERTIME: {
            const DWORD previous = state->hoverTime;
            // Takes effect the next time the hover timer is started; a countdown already running
            // keeps its old time.
            state->hoverTime = lParam == -1 || lParam <= 0 ? kDefaultHoverTime : static_cast<DWORD>(lParam);
            return previous;
        }
        case LVM_GETHOVERTIME: return state->hoverTime;
        case LVM_FINDITEMW: {
            const auto* find = reinterpret_cast<const LVFINDINFOW*>(lParam);
            // The start index goes through a signed type so that -1, a search from the beginning,
            // survives the conversion.
            return find != nullptr ? FindItem(*state, static_cast<int>(static_cast<LONG_PTR>(wParam)), *find) : -1;
        }
        case LVM_SORTITEMS:
        case LVM_SORTITEMSEX:
            return Sort(hwnd, *state, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam),
                        message == LVM_SORTITEMSEX)
                       ? TRUE
                       : FALSE;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterListViewClass() {
    // CS_DBLCLKS is required for the double-click messages handled in ListProc; without it a
    // double click would arrive as two separate presses.
    RegisterControlClass(ListProc, WC_LISTVIEWW, CS_DBLCLKS | CS_GLOBALCLASS);
}

}  // namespace platform
