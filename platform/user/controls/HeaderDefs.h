// The header control of report views ("SysHeader32"): one clickable item per column.
#pragma once

#include "platform/user/controls/Notify.h"

// Gives a header control and its parent window their shared vocabulary: messages that add, read
// and change column items, the item record those messages carry, and the click notification sent
// back. In an item, the HDI_ bits in `mask` say which fields take part, so a field without its bit
// is not to be relied on.
#define WC_HEADERW L"SysHeader32"

constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr UINT HDM_DELETEITEM = HDM_FIRST + 2;
constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
constexpr UINT HDM_INSERTITEMW = HDM_FIRST + 10;
constexpr UINT HDM_GETITEMW = HDM_FIRST + 11;
constexpr UINT HDM_SETITEMW = HDM_FIRST + 12;

constexpr UINT HDI_WIDTH = 0x0001;
constexpr UINT HDI_TEXT = 0x0002;
constexpr UINT HDI_FORMAT = 0x0004;
constexpr UINT HDI_LPARAM = 0x0008;

constexpr int HDF_LEFT = 0x0000;
constexpr int HDF_RIGHT = 0x0001;
constexpr int HDF_CENTER = 0x0002;
// Alignment is a two-bit value, not separate flags, so mask before comparing: 0x4002 & 0x0003
// gives 2, HDF_CENTER.
constexpr int HDF_JUSTIFYMASK = 0x0003;
constexpr int HDF_SORTDOWN = 0x0200;
constexpr int HDF_SORTUP = 0x0400;
constexpr int HDF_STRING = 0x4000;

struct HDITEMW {
    UINT mask;
    int cxy;
    LPWSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
};

// Unsigned wrap-around keeps these codes at the top of the UINT range: HDN_ITEMCLICKW is 2^32 -
// 322.
constexpr UINT HDN_FIRST = 0U - 300U;
constexpr UINT HDN_ITEMCLICKW = HDN_FIRST - 22;

struct NMHEADERW {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEMW* pitem;
};

#ifdef UNICODE
#define WC_HEADER WC_HEADERW
#define HDM_INSERTITEM HDM_INSERTITEMW
#define HDM_GETITEM HDM_GETITEMW
#define HDM_SETITEM HDM_SETITEMW
#define HDN_ITEMCLICK HDN_ITEMCLICKW
using HDITEM = HDITEMW;
using NMHEADER = NMHEADERW;
#endif
