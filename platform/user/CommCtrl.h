// Common controls drawn by us: the list view ("SysListView32", items as text rows, a
// header in report view) and its header ("SysHeader32"). Only what the program uses.
#pragma once

#include "platform/user/User.h"

#define WC_LISTVIEWW L"SysListView32"
#define WC_HEADERW L"SysHeader32"

constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SMALLICON = 0x0002;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_TYPEMASK = 0x0003;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;

constexpr UINT LVIF_TEXT = 0x0001;

struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// Height of the header of a report view, and of one row of items.
constexpr int kListHeaderHeight = 20;
constexpr int kListRowHeight = 16;

// Registers the control classes (once per process).
void InitCommonControls();

// Which control classes InitCommonControlsEx registers. Every class of this layer is
// registered by any of them.
constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;
constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;
constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
constexpr DWORD ICC_TAB_CLASSES = 0x00000008;
constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
constexpr DWORD ICC_HOTKEY_CLASS = 0x00000040;
constexpr DWORD ICC_ANIMATE_CLASS = 0x00000080;
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
constexpr DWORD ICC_DATE_CLASSES = 0x00000100;
constexpr DWORD ICC_USEREX_CLASSES = 0x00000200;
constexpr DWORD ICC_COOL_CLASSES = 0x00000400;
constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;

// FALSE (ERROR_INVALID_PARAMETER) for a null argument, a wrong dwSize or no class asked for.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

#include "platform/user/controls/ListViewDefs.h"
#include "platform/user/controls/StatusBarDefs.h"
#include "platform/user/controls/TabControlDefs.h"
#include "platform/user/controls/ToolTipDefs.h"

#ifdef UNICODE
#define WC_LISTVIEW WC_LISTVIEWW
#define WC_HEADER WC_HEADERW
#define LVM_INSERTITEM LVM_INSERTITEMW
using LVITEM = LVITEMW;
#endif
