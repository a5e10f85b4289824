/*
 * Packs plain arguments into list view structures and sends them to the control, which holds the
 * items and columns. The simpler InsertItem overloads pass through the one that builds an LVITEMW.
 * Narrow text is taken as UTF-8 and widened before it goes the same way as wide text. For queries,
 * the control writes its answer into a structure or buffer supplied by the call.
 */
#include "platform/afx/ListCtrl.h"

#include "platform/kernel/Text.h"

namespace {

// The item description an insert or set call passes to the list view.
LVITEMW MakeItem(UINT mask, int index, int subItem, LPCWSTR text, int image, UINT state, UINT stateMask,
                 LPARAM param) {
    LVITEMW item{};
    // The control uses only the fields named by the mask, so callers pass zeros for the rest.
    item.mask = mask;
    item.iItem = index;
    item.iSubItem = subItem;
    // The cast only satisfies the structure's type; insert and set calls do not write to the text.
    item.pszText = const_cast<LPWSTR>(text);
    item.iImage = image;
    item.state = state;
    item.stateMask = stateMask;
    item.lParam = param;
    return item;
}

}  // namespace

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The list view class has to be registered before CreateEx can make a window of it.
    InitCommonControls();
    return CreateEx(0, WC_LISTVIEWW, L"", style, rect, parent, id);
}

int CListCtrl::InsertItem(int index, LPCWSTR text) { return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0); }

int CListCtrl::InsertItem(int index, LPCWSTR text, int image) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0);
}

int CListCtrl::InsertItem(int index, const char* text, int image) {
    // A null text becomes an empty one. The wide copy lives until this method returns, which
    // outlasts the insert call.
    const std::wstring wide = platform::Utf8ToWide(text != nullptr ? text : "");
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, wide.c_str(), 0, 0, image, 0);
}

int CListCtrl::InsertItem(UINT mask, int index, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM param) {
    LVITEMW item = MakeItem(mask, index, 0, text, image, state, stateMask, param);
    return InsertItem(&item);
}

BOOL CListCtrl::SetItem(int index, int subItem, UINT mask, LPCWSTR text, int image, UINT state, UINT stateMask,
                        LPARAM param) {
    LVITEMW item = MakeItem(mask, index, subItem, text, image, state, stateMask, param);
    return SetItem(&item);
}

BOOL CListCtrl::SetItemText(int index, int subItem, LPCWSTR text) {
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<LPWSTR>(text);
    // This message takes the item index in wParam and needs no mask, so neither is set in the
    // structure.
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int index, int subItem, const char* text) {
    const std::wstring wide = platform::Utf8ToWide(text != nullptr ? text : "");
    return SetItemText(index, subItem, wide.c_str());
}

int CListCtrl::GetItemText(int index, int subItem, LPWSTR buffer, int size) {
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = buffer;
    // The size counts characters and includes the terminating zero.
    item.cchTextMax = size;
    return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

std::wstring CListCtrl::GetItemText(int index, int subItem) {
    // Grows the buffer until the text fits.
    for (int size = 256; size <= (1 << 20); size *= 4) {
        std::wstring buffer(static_cast<size_t>(size), L'\0');
        const int length = GetItemText(index, subItem, buffer.data(), size);
        // The control reports only what it copied, so a result of size - 1 may be a cut text. 255
        // characters in the first round therefore lead to a second with 1024, even if the text is
        // exactly that long.
        if (length < size - 1) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
    }
    // Text too long for the largest buffer comes back empty, not cut.
    return {};
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
    // The value belongs to the whole item, hence subitem 0.
    return SetItem(index, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
}

DWORD_PTR CListCtrl::GetItemData(int index) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // A result of 0 means either a failed query or a stored 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    // Only bits in `mask` change: LVIS_SELECTED in both arguments selects the item, while state 0
    // with that mask deselects it. An index of -1 applies the change to all items.
    item.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::InsertColumn(int index, LPCWSTR heading, int format, int width, int subItem) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPWSTR>(heading);
    column.fmt = format;
    // -1 stands for "not given": the field stays out of the mask and the control uses its default.
    if (width != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = width;
    }
    if (subItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = subItem;
    }
    return InsertColumn(index, &column);
}

int CListCtrl::InsertColumn(int index, const char* heading, int format, int width, int subItem) {
    const std::wstring wide = platform::Utf8ToWide(heading != nullptr ? heading : "");
    return InsertColumn(index, wide.c_str(), format, width, subItem);
}

SIZE CListCtrl::SetIconSpacing(int cx, int cy) {
    // The control returns the previous spacing packed in one value, width in the low word and
    // height in the high word. Passing -1 for both restores the default spacing.
    const LRESULT previous = SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
    return SIZE{LOWORD(previous), HIWORD(previous)};
}

UINT CListCtrl::GetNumberOfWorkAreas() {
    // Starts at zero, so the result is 0 if the message goes unanswered.
    UINT count = 0;
    SendMessage(LVM_GETNUMBEROFWORKAREAS, 0, reinterpret_cast<LPARAM>(&count));
    return count;
}

int CListCtrl::HitTest(POINT point, UINT* flags) {
    LVHITTESTINFO info{};
    info.pt = point;
    const int index = HitTest(&info);
    // The flags are handed over on a miss too, when the index is -1, and tell where the point
    // lies.
    if (flags != nullptr) *flags = info.flags;
    return index;
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) {
    if (rect == nullptr) return FALSE;
    // On the way in, `left` carries the part wanted, such as LVIR_BOUNDS; the control then
    // overwrites the rectangle with the answer.
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}
