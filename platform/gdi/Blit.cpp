// Bitmaps and blits: compatible bitmaps, DIB sections, device bitmaps from packed DIBs,
// and copies between device contexts and from packed DIBs with raster operations.
#include <cstring>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"

using platform::DeviceContext;
using platform::DeviceContextOf;
using platform::Surface;

namespace {

// Reads a rectangle of a surface; a copy when source and destination are the same surface.
class SurfaceSource {
public:
    // The origin is what must be added to device coordinates to get positions on the surface.
    SurfaceSource(const Surface& surface, POINT origin) : m_surface(&surface), m_origin(origin) {}

    // Snapshots [x, x + w) x [y, y + h) (device coordinates of the source).
    void Snapshot(LONG x, LONG y, LONG w, LONG h) {
        m_copyRect = {x, y, x + w, y + h};
        m_copy.assign(static_cast<std::size_t>(w) * h, 0);
        // Validity is kept apart from the pixels because 0 is also a real colour, black. Positions
        // outside the surface stay invalid.
        m_copyValid.assign(m_copy.size(), 0);
        for (LONG j = 0; j < h; ++j) {
            for (LONG i = 0; i < w; ++i) {
                const int sx = static_cast<int>(x + i + m_origin.x);
                const int sy = static_cast<int>(y + j + m_origin.y);
                if (!m_surface->Contains(sx, sy)) continue;
                m_copy[static_cast<std::size_t>(j) * w + i] = m_surface->Get(sx, sy);
                m_copyValid[static_cast<std::size_t>(j) * w + i] = 1;
            }
        }
        m_snapshot = true;
    }

    // Takes the same device coordinates with or without a snapshot. False means there is no pixel
    // at that place, and StretchDevice then leaves the destination as it is.
    bool Get(LONG x, LONG y, std::uint32_t& out) const {
        if (m_snapshot) {
            if (x < m_copyRect.left || x >= m_copyRect.right || y < m_copyRect.top || y >= m_copyRect.bottom) return false;
            // Index into the copy, row by row: with a rectangle from (10, 20) to (14, 22), point
            // (12, 21) is entry 1 * 4 + 2 = 6.
            const std::size_t i = static_cast<std::size_t>(y - m_copyRect.top) * (m_copyRect.right - m_copyRect.left) +
                                  (x - m_copyRect.left);
            out = m_copy[i];
            return m_copyValid[i] != 0;
        }
        const int sx = static_cast<int>(x + m_origin.x);
        const int sy = static_cast<int>(y + m_origin.y);
        if (!m_surface->Contains(sx, sy)) return false;
        out = m_surface->Get(sx, sy);
        return true;
    }

private:
    // Not owned: the surface has to outlive this reader.
    const Surface* m_surface;
    POINT m_origin;
    bool m_snapshot = false;
    RECT m_copyRect{};
    std::vector<std::uint32_t> m_copy;
    std::vector<BYTE> m_copyValid;
};

// Lets StretchDevice read a packed DIB, with false for positions outside it. It keeps a reference,
// so the DibReader must live through the whole blit.
class DibSource {
public:
    explicit DibSource(const platform::DibReader& reader) : m_reader(reader) {}
    bool Get(LONG x, LONG y, std::uint32_t& out) const {
        const auto& l = m_reader.Layout();
        if (x < 0 || y < 0 || x >= l.width || y >= l.height) return false;
        out = m_reader.Get(static_cast<int>(x), static_cast<int>(y));
        return true;
    }

private:
    const platform::DibReader& m_reader;
};

// Fills the source parameter for raster operations that use no source; StretchDevice does not call
// Get for those.
class NoSource {
public:
    bool Get(LONG, LONG, std::uint32_t& out) const {
        out = 0;
        return true;
    }
};

// Stretches source [sx, sx + sw) x [sy, sy + sh) onto device [x, x + w) x [y, y + h)
// of the destination by nearest neighbour; negative sizes mirror.
template <typename Source>
void StretchDevice(DeviceContext& dc, LONG x, LONG y, LONG w, LONG h, const Source& src, LONG sx, LONG sy, LONG sw,
                   LONG sh, DWORD rop) {
    // Leaving on zero sizes also protects the divisions by `w` and `h` below.
    if (!dc.Target() || w == 0 || h == 0 || sw == 0 || sh == 0) return;
    bool mirrorX = false;
    bool mirrorY = false;
    // A negative size extends to the left or upwards: x = 10 with w = -4 becomes the range from 6
    // to 9, mirrored. If destination and source are both negative on an axis, the two flips cancel
    // out.
    if (w < 0) { x += w; w = -w; mirrorX = !mirrorX; }
    if (h < 0) { y += h; h = -h; mirrorY = !mirrorY; }
    if (sw < 0) { sx += sw; sw = -sw; mirrorX = !mirrorX; }
    if (sh < 0) { sy += sh; sh = -sh; mirrorY = !mirrorY; }
    // Without a brush colour the pattern is 0, black.
    const std::uint32_t pattern = platform::PixelFromColor(dc.BrushColor().value_or(0));
    const bool usesSource = platform::RopUsesSource(rop);
    Surface& surface = *dc.Target();
    // Source column of every destination column.
    std::vector<LONG> columns;
    if (usesSource) {
        columns.resize(static_cast<std::size_t>(w));
        for (LONG i = 0; i < w; ++i) {
            // Samples at the middle of each destination pixel. Stretching 2 columns to 4 gives
            // source columns 0, 0, 1, 1, or 1, 1, 0, 0 when mirrored. The products use 64 bits so
            // that large sizes do not overflow.
            LONG ti = static_cast<LONG>((2 * static_cast<std::int64_t>(i) + 1) * sw / (2 * static_cast<std::int64_t>(w)));
            columns[i] = sx + (mirrorX ? sw - 1 - ti : ti);
        }
    }
    for (LONG j = 0; j < h; ++j) {
        LONG tj = static_cast<LONG>((2 * static_cast<std::int64_t>(j) + 1) * sh / (2 * static_cast<std::int64_t>(h)));
        if (mirrorY) tj = sh - 1 - tj;
        dc.ForEachSpan(y + j, x, x + w, [&](int px, int py, int n) {
            // The span is in surface coordinates and may start to the right of `x`, so the column
            // index is worked out from its position.
            const LONG first = px - dc.SurfaceOrigin().x - x;
            for (int k = 0; k < n; ++k) {
                const LONG i = first + k;
                std::uint32_t s = 0;
                // Where the source has no pixel, the destination keeps its own.
                if (usesSource && !src.Get(columns[i], sy + tj, s)) continue;
                surface.Set(px + k, py, platform::Rop3(rop, pattern, s, surface.Get(px + k, py)));
            }
        });
    }
}

// The common path of BitBlt, StretchBlt and PatBlt. Only the corner points go through ToDevice;
// the sizes are taken as device pixels.
BOOL BlitFromDC(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    auto dc = DeviceContextOf(dst);
    if (!dc) return FALSE;
    const POINT d = dc->ToDevice(x, y);
    // Decided before the source handle is looked up, because callers may pass a null source for
    // these operations.
    if (!platform::RopUsesSource(rop)) {
        StretchDevice(*dc, d.x, d.y, width, height, NoSource(), 0, 0, 1, 1, rop);
        return TRUE;
    }
    auto source = DeviceContextOf(src);
    if (!source) return FALSE;
    // A source without a surface has nothing to copy, which counts as success.
    if (!source->Target()) return TRUE;
    const POINT s = source->ToDevice(srcX, srcY);
    // Copying bytes directly is right only without scaling, mirroring or colour conversion. The
    // surfaces must also differ, since memcpy does not allow overlapping ranges.
    if (rop == SRCCOPY && width > 0 && height > 0 && width == srcWidth && height == srcHeight &&
        source->Target() != dc->Target() && dc->Target() && dc->Target()->BitsPerPixel() == source->Target()->BitsPerPixel()) {
        // A plain copy between two surfaces of one format: whole runs of bytes.
        const Surface& from = *source->Target();
        Surface& to = *dc->Target();
        const int bytes = to.BitsPerPixel() / 8;
        const POINT fromOrigin = source->SurfaceOrigin();
        for (LONG j = 0; j < height; ++j) {
            const LONG fy = s.y + j + fromOrigin.y;
            if (fy < 0 || fy >= from.Height()) continue;
            dc->ForEachSpan(d.y + j, d.x, d.x + width, [&](int px, int py, int n) {
                LONG fx = s.x + (px - dc->SurfaceOrigin().x - d.x) + fromOrigin.x;
                LONG count = n;
                LONG tx = px;
                // The span starts left of the source surface: with fx = -3, n = 10 and tx = 5, the
                // copy becomes 7 pixels from source column 0 to column 8.
                if (fx < 0) {
                    count += fx;
                    tx -= fx;
                    fx = 0;
                }
                // Cuts the run at the source's right edge: from column 95 of a surface 100 wide,
                // at most 5 pixels remain.
                count = std::min<LONG>(count, from.Width() - fx);
                if (count <= 0) return;
                std::memcpy(to.Row(py) + static_cast<std::size_t>(tx) * bytes,
                            from.Row(static_cast<int>(fy)) + static_cast<std::size_t>(fx) * bytes,
                            static_cast<std::size_t>(count) * bytes);
            });
        }
        return TRUE;
    }
    SurfaceSource reader(*source->Target(), source->SurfaceOrigin());
    // Within one surface, early writes could overwrite pixels that are still to be read, so the
    // source area is copied first. Negative sizes are normalised as StretchDevice does it: s.x =
    // 10 with width -4 snapshots columns 6 to 9.
    if (source->Target() == dc->Target()) {
        const LONG left = std::min<LONG>(s.x, s.x + srcWidth);
        const LONG top = std::min<LONG>(s.y, s.y + srcHeight);
        reader.Snapshot(left, top, std::abs(srcWidth), std::abs(srcHeight));
    }
    StretchDevice(*dc, d.x, d.y, width, height, reader, s.x, s.y, srcWidth, srcHeight, rop);
    return TRUE;
}

std::shared_ptr<Surface> SurfaceOfBitmap(HBITMAP bitmap) {
    auto object = platform::LookupGdiAs<platform::BitmapObject>(bitmap);
    return object ? object->GetSurface() : nullptr;
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    if (!DeviceContextOf(hdc)) return nullptr;
    // A zero width or height gives a bitmap one pixel wide or high, while negative sizes fail on
    // the next line.
    auto surface = Surface::Create(std::max(width, 1), std::max(height, 1));
    if (!surface || width < 0 || height < 0) return nullptr;
    return static_cast<HBITMAP>(platform::InsertGdiObject(std::make_shared<platform::BitmapObject>(surface)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared first, so that a failure on any later line leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const auto layout = platform::DescribeDibInfo(info);
    if (!layout || (layout->bitCount != 24 && layout->bitCount != 32) || layout->compression != BI_RGB) return nullptr;
    auto surface = Surface::Create(layout->width, layout->height, layout->bitCount, layout->bottomUp);
    if (!surface) return nullptr;
    // The caller gets the surface's own memory: what it writes there is the bitmap's content, in
    // the row order the header gave.
    if (bits) *bits = surface->Bits();
    return static_cast<HBITMAP>(platform::InsertGdiObject(std::make_shared<platform::BitmapObject>(surface, true)));
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    if (!header || usage != DIB_RGB_COLORS) return nullptr;
    // A negative height marks a top-down DIB; the bitmap's size is its absolute value.
    const LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (header->biWidth <= 0 || height <= 0) return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(hdc ? hdc : nullptr, header->biWidth, height);
    // Without a device context the surface is made directly. A handle that is given but not valid
    // still fails.
    if (!bitmap && !hdc) {
        auto surface = Surface::Create(header->biWidth, height);
        if (surface) bitmap = static_cast<HBITMAP>(platform::InsertGdiObject(std::make_shared<platform::BitmapObject>(surface)));
    }
    if (!bitmap) return nullptr;
    if ((init & CBM_INIT) && bits && info) {
        const auto layout = platform::DescribeDibInfo(info);
        if (!layout) {
            // The bitmap already has a handle, so it must be deleted before giving up.
            DeleteObject(bitmap);
            return nullptr;
        }
        platform::DibReader reader(*layout, platform::DibColors(info, *layout), static_cast<const BYTE*>(bits));
        Surface& surface = *SurfaceOfBitmap(bitmap);
        // The size comes from `header` and the data from `info`, and these may differ. Only the
        // area they share is filled.
        const int w = std::min(surface.Width(), layout->width);
        const int h = std::min(surface.Height(), layout->height);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) surface.Set(x, y, reader.Get(x, y));
        }
    }
    return bitmap;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    auto surface = SurfaceOfBitmap(bitmap);
    if (!DeviceContextOf(hdc) || !surface || !info || usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // Without a buffer this is a query: it fills in the header and returns the height. A bit count
    // of 24 or 32 is kept, and other values become 32.
    if (!bits) {
        if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
        const int bpp = h.biBitCount == 24 || h.biBitCount == 32 ? h.biBitCount : 32;
        // The positive height describes a bottom-up image. Rows are rounded up to four bytes: 3
        // pixels of 24 bits take 72 bits, so (72 + 31) / 32 * 4 = 12 bytes.
        h = {sizeof(BITMAPINFOHEADER), surface->Width(), surface->Height(), 1, static_cast<WORD>(bpp), BI_RGB,
             static_cast<DWORD>(((surface->Width() * bpp + 31) / 32) * 4 * surface->Height()), 0, 0, 0, 0};
        return surface->Height();
    }
    // Pixels are not scaled, so the header must match the bitmap's size; the sign of biHeight only
    // chooses the row order.
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biWidth != surface->Width() ||
        h.biHeight == 0 || std::abs(h.biHeight) != surface->Height()) {
        return 0;
    }
    const bool bottomUp = h.biHeight > 0;
    const int height = surface->Height();
    const std::size_t stride = ((static_cast<std::size_t>(surface->Width()) * h.biBitCount + 31) / 32) * 4;
    int copied = 0;
    for (UINT scan = start; scan < start + lines && scan < static_cast<UINT>(height); ++scan) {
        // Scan line 0 is the bottom row of a bottom-up bitmap and the top row of a top-down one.
        const int row = bottomUp ? height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
        BYTE* out = static_cast<BYTE*>(bits) + (scan - start) * stride;
        for (int x = 0; x < surface->Width(); ++x) {
            const std::uint32_t v = surface->Get(x, row);
            BYTE* p = out + static_cast<std::size_t>(x) * (h.biBitCount / 8);
            // A pixel has blue in its lowest byte, so the bytes go out as blue, green, red and,
            // with 32 bits, the top byte.
            p[0] = static_cast<BYTE>(v);
            p[1] = static_cast<BYTE>(v >> 8);
            p[2] = static_cast<BYTE>(v >> 16);
            if (h.biBitCount == 32) p[3] = static_cast<BYTE>(v >> 24);
        }
        ++copied;
    }
    return copied;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return BlitFromDC(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    return BlitFromDC(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    // There is no source context to read, so an operation that needs one is refused.
    if (platform::RopUsesSource(rop)) return FALSE;
    return BlitFromDC(hdc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !bits || !info || usage != DIB_RGB_COLORS) return 0;
    const auto layout = platform::DescribeDibInfo(info);
    if (!layout) return 0;
    platform::DibReader reader(*layout, platform::DibColors(info, *layout), static_cast<const BYTE*>(bits));
    // The source origin of a bottom-up bitmap is its lower-left corner.
    const LONG top = layout->bottomUp ? layout->height - srcY - srcHeight : srcY;
    const POINT d = dc->ToDevice(x, y);
    StretchDevice(*dc, d.x, d.y, width, height, DibSource(reader), srcX, top, srcWidth, srcHeight, rop);
    // On success the result is the height of the whole DIB, not the number of rows drawn.
    return layout->height;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !bits || !info || usage != DIB_RGB_COLORS) return 0;
    auto layout = platform::DescribeDibInfo(info);
    // Refusing a start at or beyond the height also keeps the subtraction below from wrapping: a
    // height of 240 and a start of 200 leave at most 40 lines.
    if (!layout || startScan >= static_cast<UINT>(layout->height)) return 0;
    lines = std::min<UINT>(lines, static_cast<UINT>(layout->height) - startScan);
    // The buffer holds scan lines [startScan, startScan + lines); describe just those.
    platform::DibLayout band = *layout;
    // With the height cut to the band, the reader flips rows within the lines really in the
    // buffer. The colours still come from the full description.
    band.height = static_cast<int>(lines);
    platform::DibReader reader(band, platform::DibColors(info, *layout), static_cast<const BYTE*>(bits));
    const LONG fullHeight = layout->height;
    const LONG w = static_cast<LONG>(width);
    const LONG h = static_cast<LONG>(height);
    const LONG top = layout->bottomUp ? fullHeight - srcY - h : srcY;
    // Takes rows counted from the top of the whole image and finds them in the band. Rows outside
    // the band return false, so that part of the destination stays untouched.
    class BandSource {
    public:
        BandSource(const platform::DibReader& r, LONG full, UINT first, bool bottomUp)
            : m_reader(r), m_full(full), m_first(first), m_bottomUp(bottomUp) {}
        bool Get(LONG px, LONG row, std::uint32_t& out) const {
            const auto& l = m_reader.Layout();
            if (px < 0 || px >= l.width || row < 0 || row >= m_full) return false;
            const LONG scan = m_bottomUp ? m_full - 1 - row : row;
            const LONG index = scan - static_cast<LONG>(m_first);
            if (index < 0 || index >= l.height) return false;
            out = m_reader.Get(static_cast<int>(px), static_cast<int>(m_bottomUp ? l.height - 1 - index : index));
            return true;
        }

    private:
        const platform::DibReader& m_reader;
        LONG m_full;
        UINT m_first;
        bool m_bottomUp;
    };
    const POINT d = dc->ToDevice(x, y);
    // Source and destination have the same size, so nothing is scaled.
    StretchDevice(*dc, d.x, d.y, w, h, BandSource(reader, fullHeight, startScan, layout->bottomUp), srcX, top, w, h,
                  SRCCOPY);
    return static_cast<int>(lines);
}

int SetStretchBltMode(HDC hdc, int mode) {
    auto dc = DeviceContextOf(hdc);
    // 0 means failure here, so on success the caller receives the previous mode, which it can
    // later set again.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int old = dc->St().stretchMode;
    dc->St().stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC hdc) {
    auto dc = DeviceContextOf(hdc);
    return dc ? dc->St().stretchMode : 0;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !dc->Target()) return CLR_INVALID;
    const POINT d = dc->ToDevice(x, y);
    // The region is tested in device coordinates, whereas the surface is read with its origin
    // added. A point that cannot be drawn on gives CLR_INVALID.
    if (!dc->DrawableRegion().Contains(d.x, d.y)) return CLR_INVALID;
    return platform::ColorFromPixel(dc->Target()->Get(d.x + dc->SurfaceOrigin().x, d.y + dc->SurfaceOrigin().y) & 0xFFFFFF);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !dc->Target()) return CLR_INVALID;
    const POINT d = dc->ToDevice(x, y);
    if (!dc->DrawableRegion().Contains(d.x, d.y)) return CLR_INVALID;
    // The span excludes its end, so d.x to d.x + 1 is a single pixel. The top byte is dropped from
    // both the colour drawn and the one returned.
    dc->FillSpanCopy(d.y, d.x, d.x + 1, color & 0xFFFFFF);
    return color & 0xFFFFFF;
}
