// Device contexts and drawing objects: creation, selection, queries and deletion.
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/RegionObject.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"

using platform::DeviceContextOf;
using platform::LookupGdiAs;

namespace {

// These hold 1024 x 768 until SetScreenSize is called. GetDeviceCaps reads them afresh on each
// call, so a change shows in the next query, also for device contexts that already exist.
std::atomic<int> g_screenWidth{1024};
std::atomic<int> g_screenHeight{768};

template <typename T>
T* Out(LPVOID out) {
    return static_cast<T*>(out);
}

// The fields ahead of lfFaceName have the same types and order in both structures, so they are
// copied as one block. Only the face name needs converting; w starts zeroed and at most 31
// characters are written, which leaves the terminator in place.
LOGFONTW WideFont(const LOGFONTA& a) {
    LOGFONTW w{};
    std::memcpy(&w, &a, offsetof(LOGFONTA, lfFaceName));
    // strnlen stops at LF_FACESIZE because a caller may fill all 32 bytes of the name without a
    // terminator.
    const std::wstring face = platform::Utf8ToWide(std::string(a.lfFaceName, strnlen(a.lfFaceName, LF_FACESIZE)));
    std::wcsncpy(w.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return w;
}

}  // namespace

namespace platform {

void SetScreenSize(int width, int height) {
    g_screenWidth = width;
    g_screenHeight = height;
}

}  // namespace platform

// A null hdc is accepted, but any other value must name a device context. It is only checked: the
// new context is default-constructed and takes nothing from it.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !DeviceContextOf(hdc)) return nullptr;
    return platform::InsertDeviceContext(std::make_shared<platform::DeviceContext>());
}

// The table removes handles of any kind, so the check here is what keeps a pen or bitmap handle
// from being deleted through this call.
BOOL DeleteDC(HDC hdc) {
    if (!DeviceContextOf(hdc)) return FALSE;
    return platform::RemoveGdiObject(hdc) ? TRUE : FALSE;
}

// Regions take their own path: the region becomes the clip, and the result is its kind code cast
// to a handle, not the previously selected object. Callers must not select that value back. Other
// objects go to the device context's Select, whose result is passed on.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return nullptr;
    if (auto region = LookupGdiAs<platform::RegionObject>(object)) {
        dc->SetClip(region->Get());
        return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(region->Get().Kind()));
    }
    return dc->Select(object);
}

// Answers from the handles kept in the context's current state. Types without a case here, such as
// OBJ_REGION, give null, the same as an invalid context.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return nullptr;
    const auto& s = dc->St();
    switch (type) {
        case OBJ_PEN: return s.pen;
        case OBJ_BRUSH: return s.brush;
        case OBJ_FONT: return s.font;
        case OBJ_PAL: return s.palette;
        case OBJ_BITMAP: return s.bitmap;
        default: return nullptr;
    }
}

int SaveDC(HDC hdc) {
    auto dc = DeviceContextOf(hdc);
    return dc ? dc->Save() : 0;
}

BOOL RestoreDC(HDC hdc, int saved) {
    auto dc = DeviceContextOf(hdc);
    return dc && dc->Restore(saved) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC hdc, int index) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return 0;
    switch (index) {
        case HORZRES: return g_screenWidth;
        case VERTRES: return g_screenHeight;
        // Millimetres at 96 pixels per inch: 25.4 / 96 is written as 254 / 960 to stay in
        // integers. Multiplying first keeps the precision, so 1024 pixels give 270 and 768 give
        // 203, rounded down. The 96 must agree with LOGPIXELSX and LOGPIXELSY below.
        case HORZSIZE: return g_screenWidth * 254 / 960;
        case VERTSIZE: return g_screenHeight * 254 / 960;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        default: return 0;
    }
}

namespace {

// Shared body of the origin setters; the member pointer picks viewportOrg or windowOrg. St() gives
// access to the live state, so writing through p changes the context. The old origin is stored
// before the update: from (10, 5), a relative call with (3, -2) reports (10, 5) and leaves (13,
// 3).
BOOL SetOrigin(HDC hdc, POINT platform::DeviceContext::State::*field, int x, int y, bool relative, LPPOINT previous) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return FALSE;
    POINT& p = dc->St().*field;
    if (previous) *previous = p;
    if (relative) {
        p.x += x;
        p.y += y;
    } else {
        p = {x, y};
    }
    return TRUE;
}

}  // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return SetOrigin(hdc, &platform::DeviceContext::State::viewportOrg, x, y, false, previous);
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT previous) {
    return SetOrigin(hdc, &platform::DeviceContext::State::viewportOrg, dx, dy, true, previous);
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return SetOrigin(hdc, &platform::DeviceContext::State::windowOrg, x, y, false, previous);
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !origin) return FALSE;
    *origin = dc->St().viewportOrg;
    return TRUE;
}
BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !origin) return FALSE;
    *origin = dc->St().windowOrg;
    return TRUE;
}
// Converts the points in place, so the caller's device coordinates are overwritten. A count of
// zero or less changes nothing and still returns TRUE.
BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !points) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = dc->ToLogical(points[i].x, points[i].y);
    return TRUE;
}
BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !points) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = dc->ToDevice(points[i].x, points[i].y);
    return TRUE;
}

// Stock objects report success without being touched, although RemoveGdiObject would return false
// for them. Device contexts are refused here and have to go through DeleteDC.
BOOL DeleteObject(HGDIOBJ object) {
    if (!object) return FALSE;
    if (platform::IsStockObject(object)) return TRUE;
    if (DeviceContextOf(static_cast<HDC>(object))) return FALSE;
    return platform::RemoveGdiObject(object) ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int index) { return platform::StockObjectHandle(index); }

// Zero is free to mean failure because the OBJ_ kinds start at 1. This query also sets the last
// error, which GetObjectW does not do for an unknown handle.
DWORD GetObjectType(HGDIOBJ object) {
    auto o = platform::LookupGdiObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return o->Kind();
}

// Tries each object kind in turn. For bitmaps, pens, brushes and fonts, a null out asks for the
// size needed and a buffer that is too small gives 0 with nothing written. Kinds without a branch,
// such as regions, also give 0.
int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    auto o = platform::LookupGdiObject(object);
    if (!o) return 0;
    if (auto bitmap = std::dynamic_pointer_cast<platform::BitmapObject>(o)) {
        const auto& s = bitmap->GetSurface();
        BITMAP bm{0, s->Width(), s->Height(), s->Stride(), 1, static_cast<WORD>(s->BitsPerPixel()),
                  bitmap->IsDibSection() ? static_cast<LPVOID>(s->Bits()) : nullptr};
        if (!out) return sizeof(BITMAP);
        // The caller's size selects the answer: a DIB section fills the larger structure only if
        // it fits, and otherwise falls through to the plain BITMAP. The null query above reports
        // sizeof(BITMAP) even for a DIB section.
        if (bitmap->IsDibSection() && size >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION ds{};
            ds.dsBm = bm;
            // The sign of biHeight carries the row order: 100 rows stored bottom-up give 100,
            // stored top-down they give -100.
            ds.dsBmih = {sizeof(BITMAPINFOHEADER), s->Width(), s->BottomUp() ? s->Height() : -s->Height(), 1,
                         static_cast<WORD>(s->BitsPerPixel()), BI_RGB, static_cast<DWORD>(s->ByteSize()), 0, 0, 0, 0};
            *Out<DIBSECTION>(out) = ds;
            return sizeof(DIBSECTION);
        }
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        *Out<BITMAP>(out) = bm;
        return sizeof(BITMAP);
    }
    if (auto pen = std::dynamic_pointer_cast<platform::PenObject>(o)) {
        if (!out) return sizeof(LOGPEN);
        if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
        *Out<LOGPEN>(out) = pen->Pen();
        return sizeof(LOGPEN);
    }
    if (auto brush = std::dynamic_pointer_cast<platform::BrushObject>(o)) {
        if (!out) return sizeof(LOGBRUSH);
        if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
        *Out<LOGBRUSH>(out) = brush->Brush();
        return sizeof(LOGBRUSH);
    }
    if (auto font = std::dynamic_pointer_cast<platform::FontObject>(o)) {
        if (!out) return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
        *Out<LOGFONTW>(out) = font->LogFont();
        return sizeof(LOGFONTW);
    }
    if (auto palette = std::dynamic_pointer_cast<platform::PaletteObject>(o)) {
        // A palette reports only its number of entries, as a WORD. Unlike the other kinds, a
        // buffer that is too small gets the needed size back instead of 0.
        if (!out || size < static_cast<int>(sizeof(WORD))) return sizeof(WORD);
        *Out<WORD>(out) = static_cast<WORD>(palette->Entries().size());
        return sizeof(WORD);
    }
    return 0;
}

// Only fonts differ between the two variants, because of the face name; everything else is handed
// to GetObjectW. The size is checked against LOGFONTA, whose name field holds bytes instead of
// wide characters.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    if (auto font = LookupGdiAs<platform::FontObject>(object)) {
        if (!out) return sizeof(LOGFONTA);
        if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
        const LOGFONTW& w = font->LogFont();
        LOGFONTA a{};
        std::memcpy(&a, &w, offsetof(LOGFONTW, lfFaceName));
        const std::string face = platform::WideToUtf8(std::wstring(w.lfFaceName, wcsnlen(w.lfFaceName, LF_FACESIZE)));
        std::strncpy(a.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        *Out<LOGFONTA>(out) = a;
        return sizeof(LOGFONTA);
    }
    return GetObjectW(object, size, out);
}

HPEN CreatePen(int style, int width, COLORREF color) {
    LOGPEN pen{static_cast<UINT>(style), {width, 0}, color};
    return CreatePenIndirect(&pen);
}

// Only the bits under PS_STYLE_MASK are compared, so flags above them pass and are stored with the
// pen. Style 7, for example, is refused because it exceeds PS_INSIDEFRAME (6).
HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen || (pen->lopnStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) return nullptr;
    return static_cast<HPEN>(platform::InsertGdiObject(std::make_shared<platform::PenObject>(*pen)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    LOGBRUSH brush{BS_SOLID, color, 0};
    return CreateBrushIndirect(&brush);
}

// Solid and null are the only styles accepted, so pattern and hatch brushes get a null handle
// here.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) return nullptr;
    return static_cast<HBRUSH>(platform::InsertGdiObject(std::make_shared<platform::BrushObject>(*brush)));
}

// Changes the colour kept in this context's state, not the shared DC_BRUSH object, so other
// contexts keep theirs. CLR_INVALID signals a bad context.
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return CLR_INVALID;
    const COLORREF old = dc->St().dcBrushColor;
    dc->St().dcBrushColor = color;
    return old;
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return CLR_INVALID;
    const COLORREF old = dc->St().dcPenColor;
    dc->St().dcPenColor = color;
    return old;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return nullptr;
    return static_cast<HFONT>(platform::InsertGdiObject(std::make_shared<platform::FontObject>(*font)));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    const LOGFONTW w = WideFont(*font);
    return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{height, width, escapement, orientation, weight,
                static_cast<BYTE>(italic), static_cast<BYTE>(underline), static_cast<BYTE>(strikeOut),
                static_cast<BYTE>(charSet), static_cast<BYTE>(outPrecision), static_cast<BYTE>(clipPrecision),
                static_cast<BYTE>(quality), static_cast<BYTE>(pitchAndFamily), {}};
    // The name array starts zeroed and at most 31 characters are copied, so a longer name is cut
    // and still terminated. A null face leaves the name empty.
    if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
    // The converted name needs a variable of its own, since CreateFontW receives a pointer into
    // it.
    const std::wstring wide = face ? platform::Utf8ToWide(face) : std::wstring();
    return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, face ? wide.c_str() : nullptr);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palVersion != 0x300) return nullptr;
    // palPalEntry is declared with one element but is followed in memory by the rest, so the
    // caller's block must really hold palNumEntries entries. They are copied, and the caller may
    // free the block afterwards.
    std::vector<PALETTEENTRY> entries(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return static_cast<HPALETTE>(platform::InsertGdiObject(std::make_shared<platform::PaletteObject>(std::move(entries))));
}

// The kind is checked first because Select takes any object handle; without it, a pen passed here
// would be selected as a pen. The third argument is ignored.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !LookupGdiAs<platform::PaletteObject>(palette)) return nullptr;
    return static_cast<HPALETTE>(dc->Select(palette));
}

UINT RealizePalette(HDC hdc) {
    // True-colour surfaces map no palette entries.
    return DeviceContextOf(hdc) ? 0 : GDI_ERROR;
}
