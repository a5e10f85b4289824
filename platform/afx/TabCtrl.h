// The tab control ("SysTabControl32") as a window object.
#pragma once

#include "platform/afx/Wnd.h"
#include "platform/user/CommCtrl.h"

class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        InitCommonControls();
        return CreateEx(0, WC_TABCONTROLW, L"", style, rect, parent, id);
    }
    LONG InsertItem(int index, LPCWSTR text) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    int GetItemCount() { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    int GetCurSel() { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Selects without notifying the parent; the previous selection, or -1.
    int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
    BOOL GetItemRect(int index, LPRECT rect) {
        return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // FALSE: the window rectangle becomes the display area; TRUE: the reverse.
    void AdjustRect(BOOL larger, LPRECT rect) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect)); }
};
