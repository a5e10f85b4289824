// The list view control ("SysListView32") as a window object. Texts are wide, or UTF-8
// through the overloads taking const char*.
#pragma once

#include <string>

#include "platform/afx/ImageList.h"
#include "platform/afx/Wnd.h"
#include "platform/user/CommCtrl.h"

// Turns list view operations into typed calls: the inline methods pack their arguments into the
// two message parameters, pass them to SendMessage and cast the result back. The class adds no
// fields of its own, so items, columns and colours live in the control and the window has to exist
// before they are used. For a report view, insert the columns first, then InsertItem for each row,
// then SetItemText for its further columns. Use the index InsertItem returns for that, since a
// sorting control may place the row elsewhere than asked.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Colours: the control's own background (it erases with it), text and text background.
    BOOL SetBkColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
    COLORREF GetBkColor() { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
    BOOL SetTextColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color))); }
    COLORREF GetTextColor() { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }
    // CLR_NONE as the colour leaves the text without a box of its own, so the control's background
    // shows behind it.
    BOOL SetTextBkColor(COLORREF color) {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(color)));
    }
    COLORREF GetTextBkColor() { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTBKCOLOR)); }

    // Items.
    int InsertItem(const LVITEMW* item) { return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    int InsertItem(int index, LPCWSTR text);
    int InsertItem(int index, LPCWSTR text, int image);
    // A bare nullptr as text fits both this overload and the wide one, so the call does not
    // compile without a cast.
    int InsertItem(int index, const char* text, int image = 0);
    int InsertItem(UINT mask, int index, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM param);
    int GetItemCount() { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // Later items move down by one, so delete several from the highest index. Of items 0 to 4,
    // deleting 1 and then 3 removes the old item 4, not the old 3.
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    BOOL SetItem(const LVITEMW* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(int index, int subItem, UINT mask, LPCWSTR text, int image, UINT state, UINT stateMask, LPARAM param);
    // The caller fills in the mask, item and sub item first; for text also the buffer pointer and
    // its size in characters.
    BOOL GetItem(LVITEMW* item) { return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItemText(int index, int subItem, LPCWSTR text);
    BOOL SetItemText(int index, int subItem, const char* text);
    int GetItemText(int index, int subItem, LPWSTR buffer, int size);
    std::wstring GetItemText(int index, int subItem);
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index);
    BOOL SetItemState(int index, UINT state, UINT mask);
    // The result holds just the state bits named in `mask`.
    UINT GetItemState(int index, UINT mask) {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
    }
    // The null text and zero states are ignored, because the mask names the image alone.
    BOOL SetItemImage(int index, int image) { return SetItem(index, 0, LVIF_IMAGE, nullptr, image, 0, 0, 0); }
    // The search excludes `start` itself, and -1 begins before the first item. With items 2 and 5
    // selected and LVNI_SELECTED, passing each result back in gives 2, 5, then -1 for the end.
    int GetNextItem(int start, int flags) {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
    }
    UINT GetSelectedCount() { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    // Looks at the items after `start`; the default -1 covers the whole list. The result is -1
    // when nothing matches.
    int FindItem(LVFINDINFOW* find, int start = -1) {
        return static_cast<int>(SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(find)));
    }
    // The comparison gets two items' data (SortItemsEx: their indexes) and `data`.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
        return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(compare)));
    }
    // With indexes, the comparison can look up item texts even when no item data was set. After
    // either sort, indexes saved earlier may name other items.
    BOOL SortItemsEx(PFNLVCOMPARE compare, DWORD_PTR data) {
        return static_cast<BOOL>(SendMessage(LVM_SORTITEMSEX, data, reinterpret_cast<LPARAM>(compare)));
    }

    // Columns of the report view.
    int InsertColumn(int index, const LVCOLUMNW* column) {
        return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
    }
    int InsertColumn(int index, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int InsertColumn(int index, const char* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(index))); }
    // The width travels in the low word, so the special value LVSCW_AUTOSIZE (-1) is sent as
    // 0xFFFF.
    BOOL SetColumnWidth(int index, int width) {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), MAKELPARAM(static_cast<WORD>(width), 0)));
    }
    int GetColumnWidth(int index) { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index))); }
    // The header of a report view, or null.
    HWND GetHeaderCtrl() { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }

    // Views, images and behaviour.
    HIMAGELIST SetImageList(CImageList* list, int kind) {
        return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                                                        reinterpret_cast<LPARAM>(list != nullptr ? list->GetSafeHandle() : nullptr)));
    }
    HIMAGELIST GetImageList(int kind) { return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(kind))); }
    // The zero in wParam means no mask, so `style` replaces the whole set of extended styles. To
    // add one, combine it with GetExtendedStyle() first.
    DWORD SetExtendedStyle(DWORD style) {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }
    DWORD GetExtendedStyle() { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    SIZE SetIconSpacing(int cx, int cy);
    void SetWorkAreas(int count, const RECT* areas) {
        SendMessage(LVM_SETWORKAREAS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(areas));
    }
    // `areas` must have room for `count` rectangles.
    void GetWorkAreas(int count, RECT* areas) { SendMessage(LVM_GETWORKAREAS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(areas)); }
    UINT GetNumberOfWorkAreas();
    HCURSOR SetHotCursor(HCURSOR cursor) { return reinterpret_cast<HCURSOR>(SendMessage(LVM_SETHOTCURSOR, 0, reinterpret_cast<LPARAM>(cursor))); }
    int SetHotItem(int index) { return static_cast<int>(SendMessage(LVM_SETHOTITEM, static_cast<WPARAM>(index))); }
    int GetHotItem() { return static_cast<int>(SendMessage(LVM_GETHOTITEM)); }
    DWORD SetHoverTime(DWORD ms) { return static_cast<DWORD>(SendMessage(LVM_SETHOVERTIME, 0, static_cast<LPARAM>(ms))); }

    // Places.
    int HitTest(POINT point, UINT* flags = nullptr);
    // The caller sets `info->pt` in client coordinates; the control fills in the rest. The result
    // is -1 when no item is there.
    int HitTest(LVHITTESTINFO* info) { return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    int SubItemHitTest(LVHITTESTINFO* info) {
        return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    BOOL GetItemRect(int index, LPRECT rect, UINT code);
    // Both ends are included. The items are only marked for repainting, so they change on screen
    // with the next WM_PAINT.
    BOOL RedrawItems(int first, int last) {
        return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last)));
    }
    BOOL Update(int index) { return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(index))); }
    // With `partialOk` TRUE, an item that already shows in part is not scrolled.
    BOOL EnsureVisible(int index, BOOL partialOk) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
    }
    // The size is a distance from the present position, not a place to scroll to.
    BOOL Scroll(SIZE size) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
    int GetTopIndex() { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    // Counts only rows that fit completely in list and report view: with top index 10 and a result
    // of 8, rows 10 to 17 are in full view, if the list is that long.
    int GetCountPerPage() { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    BOOL Arrange(UINT code) { return static_cast<BOOL>(SendMessage(LVM_ARRANGE, code)); }
};
