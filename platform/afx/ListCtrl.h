// The list view control ("SysListView32") as a window object.
#pragma once

#include "platform/afx/Wnd.h"
#include "platform/user/CommCtrl.h"

class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The control's own background colour (it erases with it).
    BOOL SetBkColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
    COLORREF GetBkColor() { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
    int InsertItem(int index, LPCWSTR text);
    int GetItemCount() { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // The header of a report view, or null.
    HWND GetHeaderCtrl() { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
};
