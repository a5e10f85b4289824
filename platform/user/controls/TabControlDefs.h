// The tab control ("SysTabControl32"): a row of tabs over a display area.
#pragma once

#include "platform/user/controls/Notify.h"

// Sets out the class name, messages, notification codes and structures that a program and the tab
// control share. A program fills a TCITEMW, names the valid fields in `mask` and sends it with a
// TCM_ message; the control answers with TCN_ codes to its parent.
#define WC_TABCONTROLW L"SysTabControl32"

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
constexpr UINT TCM_GETITEMW = TCM_FIRST + 60;
constexpr UINT TCM_SETITEMW = TCM_FIRST + 61;
constexpr UINT TCM_INSERTITEMW = TCM_FIRST + 62;

constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_IMAGE = 0x0002;
constexpr UINT TCIF_PARAM = 0x0008;

constexpr UINT TCHT_NOWHERE = 0x0001;
// Two bits, 2 and 4, neither shared with TCHT_NOWHERE, so a hit can be tested with a bitwise and.
constexpr UINT TCHT_ONITEM = 0x0006;

// Unsigned arithmetic wraps, so the codes are large values that read as negative when taken as
// int: TCN_SELCHANGE is -551, TCN_SELCHANGING -552.
constexpr UINT TCN_FIRST = 0U - 550U;
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;

// Height of the row of tabs, and the border around the display area.
constexpr int kTabRowHeight = 20;
constexpr int kTabBorder = 2;

struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    // Size of the buffer at pszText when an item is read; setting an item takes a terminated
    // string instead.
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

struct TCHITTESTINFO {
    POINT pt;
    UINT flags;
};

#ifdef UNICODE
#define WC_TABCONTROL WC_TABCONTROLW
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW
using TCITEM = TCITEMW;
#endif
