// Image lists: a row of equally sized images, each with an optional mask, drawn onto
// device contexts. Images are kept as 32-bit pixels at the list's colour depth.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/user/WinDef.h"

struct IMAGELIST__;
using HIMAGELIST = IMAGELIST__*;

// Creation flags: the colour depth (ILC_COLOR is the default depth, 24 bits) and a mask.
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLORDDB = 0x00FE;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

// Drawing styles.
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_MASK = 0x0010;
constexpr UINT ILD_BLEND25 = 0x0002;
constexpr UINT ILD_FOCUS = ILD_BLEND25;
constexpr UINT ILD_BLEND50 = 0x0004;
constexpr UINT ILD_SELECTED = ILD_BLEND50;
constexpr UINT ILD_BLEND = ILD_BLEND50;

// "No colour" and "the default colour" for backgrounds and blends.
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// Colour that selected and focused images are blended with.
constexpr COLORREF kImageListBlendColor = RGB(51, 153, 255);

// Handles are checked: calls with a destroyed list fail. A list view never destroys the
// lists it was given; their creator does. `initial` and `grow` are accepted; the list
// grows as needed.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds one image per `cx` pixels of the bitmap's width; returns the index of the first,
// or -1. The mask is a bitmap of the same size whose white (non-black) pixels are
// transparent; without a mask every pixel is opaque.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As Add, with the pixels of `maskColor` transparent (and drawn black in the image).
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
// Replaces image `index` in place with the first image of the bitmap.
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// Removes image `index`; -1 removes all images.
BOOL ImageList_Remove(HIMAGELIST list, int index);
// The background drawn behind masked pixels with ILD_NORMAL; CLR_NONE draws them transparent.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);
// With `blend` (CLR_DEFAULT: kImageListBlendColor) for ILD_BLEND25 and ILD_BLEND50 and
// `background` in place of the list's background colour.
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF blend, UINT style);
