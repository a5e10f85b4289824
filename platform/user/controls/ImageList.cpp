// Image lists: pixels and masks in memory, composited onto the target when drawn.
#include "platform/user/controls/ImageList.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/gdi/Dib.h"
#include "platform/kernel/LastError.h"

namespace {

// Stores equally sized images as 32-bit pixels with a draw flag for each pixel, and composites
// them onto a device context. Bitmaps come in through ReadBitmap, which turns them into top-down
// 32-bit rows, and Cut, which takes out one cell and applies colour depth, mask and alpha
// detection; ImageList_DrawEx later combines the stored result with the target. Creation enters a
// list in a process-wide set, and the public functions refuse a handle that is not in it. The lock
// covers that set, not the lists' contents, so callers must keep a change to a list from
// overlapping its other uses.
struct Image {
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, alpha used only with per-pixel alpha
    std::vector<std::uint8_t> opaque;   // 1 where the pixel is drawn
    bool perPixelAlpha = false;
};

}  // namespace

struct IMAGELIST__ {
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    COLORREF background = CLR_NONE;
    std::vector<Image> images;
};

namespace {

// Live image lists: a destroyed or made-up handle is refused, not followed (a list view
// may still hold a list that its owner destroyed).
std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}
// The set is allocated once and not freed, so it still exists for lists destroyed during program
// exit. Hold LiveLock() while using the reference.
std::unordered_set<const IMAGELIST__*>& Live() {
    static auto* live = new std::unordered_set<const IMAGELIST__*>;
    return *live;
}
// Looks the pointer up without following it, so a stale value can be tested. The answer holds only
// until another thread destroys the list.
bool IsLive(const IMAGELIST__* list) {
    std::lock_guard guard(LiveLock());
    return list != nullptr && Live().count(list) != 0;
}

// A bitmap's pixels as 32-bit rows, top-down.
struct Pixels {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint32_t> data;
};

// False for a null handle, a non-bitmap, an empty size or an incomplete read. `bitsPerPixel` keeps
// the source's depth, because `data` is 32-bit regardless and Cut must know whether the top byte
// can hold alpha.
bool ReadBitmap(HBITMAP bitmap, Pixels& out) {
    BITMAP bm{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight == 0)
        return false;
    out.width = bm.bmWidth;
    out.height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    out.bitsPerPixel = bm.bmBitsPixel;
    // GetDIBits writes straight into this buffer, so it must have its full size first; 32-bit rows
    // need no padding.
    out.data.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    BITMAPINFO info = platform::TopDown32Info(out.width, out.height);
    HDC dc = CreateCompatibleDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(out.height), out.data.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    return lines == out.height;
}

// COLORREF keeps red in the low byte, the stored pixels keep blue there: RGB(255, 128, 0),
// 0x0080FF, becomes 0xFF8000.
std::uint32_t Rgb(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

// Colour depth of the list applied to one pixel.
std::uint32_t Quantize(UINT flags, std::uint32_t pixel) {
    // Drops the ILC_MASK bit, which shares the flags with the depth.
    const UINT depth = flags & 0xFE;
    if (depth == ILC_COLOR16) return pixel & 0xFFF8F8F8u;  // five bits per channel
    // Three bits of red and green and two of blue remain: a channel of 0x7F becomes 0x60 in red,
    // 0x40 in blue.
    if (depth == ILC_COLOR8 || depth == ILC_COLOR4) return pixel & 0xFFE0E0C0u;
    return pixel;
}

// Builds image `slot` from the `cx`-wide strip at `offset` of the bitmap and its mask.
Image Cut(const IMAGELIST__& list, const Pixels& image, const Pixels* mask, int offset, const COLORREF* maskColor) {
    Image out;
    const size_t count = static_cast<size_t>(list.cx) * static_cast<size_t>(list.cy);
    out.pixels.assign(count, 0);
    // Cells reaching past the bitmap's edge keep these defaults there: opaque black, or fully
    // transparent if the image turns out to have alpha.
    out.opaque.assign(count, 1);
    const bool alphaSource = (list.flags & 0xFE) == ILC_COLOR32 && image.bitsPerPixel == 32;
    bool anyAlpha = false;
    for (int y = 0; y < list.cy && y < image.height; ++y) {
        for (int x = 0; x < list.cx && offset + x < image.width; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(list.cx) + static_cast<size_t>(x);
            const std::uint32_t source =
                image.data[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(offset + x)];
            out.pixels[at] = Quantize(list.flags, source);
            // One non-zero top byte marks the whole image as having alpha. If all are zero the
            // byte is taken as unused, since otherwise the image would be invisible.
            if (alphaSource && (source >> 24) != 0) anyAlpha = true;
            if ((list.flags & ILC_MASK) == 0) continue;
            // Compares the source colour, not the quantized one, so the key still matches exactly
            // in a list of lower depth.
            if (maskColor != nullptr && (source & 0xFFFFFF) == Rgb(*maskColor)) {
                out.opaque[at] = 0;
                out.pixels[at] = 0;
            } else if (mask != nullptr && y < mask->height && offset + x < mask->width &&
                       (mask->data[static_cast<size_t>(y) * static_cast<size_t>(mask->width) +
                                   static_cast<size_t>(offset + x)] &
                        0xFFFFFF) != 0) {
                // A non-black mask pixel hides the image pixel, but its colour stays stored,
                // unlike a colour-key match.
                out.opaque[at] = 0;
            }
        }
    }
    out.perPixelAlpha = anyAlpha;
    if (!anyAlpha)
        for (auto& p : out.pixels) p |= 0xFF000000u;
    return out;
}

// Adds as many whole cells as fit the width and returns the first one's index, or -1. A 50-pixel
// strip with `cx` 16 gives 3 images and its last 2 columns are ignored. The division relies on
// ImageList_Create refusing a `cx` of zero.
int AddStrip(HIMAGELIST list, HBITMAP image, HBITMAP mask, const COLORREF* maskColor) {
    if (!IsLive(list)) return -1;
    Pixels pixels;
    if (!ReadBitmap(image, pixels)) return -1;
    Pixels maskPixels;
    // An unreadable mask counts as none; the images are still added.
    const bool haveMask = mask != nullptr && ReadBitmap(mask, maskPixels);
    const int first = static_cast<int>(list->images.size());
    const int count = pixels.width / list->cx;
    if (count <= 0) return -1;
    for (int i = 0; i < count; ++i)
        list->images.push_back(Cut(*list, pixels, haveMask ? &maskPixels : nullptr, i * list->cx, maskColor));
    return first;
}

// `alpha` runs from 0 (all `under`) to 255 (all `over`), and 127 rounds the division: 0 under 200
// at 128 gives 25727 / 255 = 100. The result is opaque, and `over` is not premultiplied.
std::uint32_t Mix(std::uint32_t under, std::uint32_t over, unsigned alpha) {
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned a = (under >> shift) & 0xFF;
        const unsigned b = (over >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || initial < 0 || grow < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_unique<IMAGELIST__>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    // `initial` only reserves room, at most 1024 entries; the list starts empty.
    list->images.reserve(static_cast<size_t>(std::min(initial, 1024)));
    std::lock_guard guard(LiveLock());
    Live().insert(list.get());
    return list.release();
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    {
        std::lock_guard guard(LiveLock());
        // Erasing under the lock decides who deletes: a second call for the same handle finds
        // nothing and returns FALSE.
        if (list == nullptr || Live().erase(list) == 0) return FALSE;
    }
    delete list;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) { return IsLive(list) ? static_cast<int>(list->images.size()) : 0; }

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count) {
    if (!IsLive(list) || count > 100000) return FALSE;
    Image blank;
    blank.pixels.assign(static_cast<size_t>(list->cx) * static_cast<size_t>(list->cy), 0xFF000000u);
    blank.opaque.assign(blank.pixels.size(), 1);
    // Growing appends opaque black images to be filled by ImageList_Replace; shrinking drops the
    // last ones.
    list->images.resize(count, blank);
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    if (!IsLive(list) || cx == nullptr || cy == nullptr) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return AddStrip(list, image, mask, nullptr); }

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
    return AddStrip(list, image, nullptr, &maskColor);
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
    if (!IsLive(list) || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    Pixels pixels;
    if (!ReadBitmap(image, pixels)) return FALSE;
    Pixels maskPixels;
    const bool haveMask = mask != nullptr && ReadBitmap(mask, maskPixels);
    // Only the leftmost cell of a wider bitmap is used. The old image stays if the bitmap could
    // not be read.
    list->images[static_cast<size_t>(index)] = Cut(*list, pixels, haveMask ? &maskPixels : nullptr, 0, nullptr);
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    if (!IsLive(list)) return FALSE;
    if (index == -1) {
        list->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    // Later images move down by one: after removing 1 of four, the former 2 and 3 are 1 and 2.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
    if (!IsLive(list)) return CLR_NONE;
    const COLORREF previous = list->background;
    list->background = color;
    return previous;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) { return IsLive(list) ? list->background : CLR_NONE; }

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style) {
    return ImageList_DrawEx(list, index, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF blend, UINT style) {
    if (!IsLive(list) || hdc == nullptr || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    const Image& image = list->images[static_cast<size_t>(index)];
    // A size of zero, below zero or beyond the cell means the full cell; a smaller one crops at
    // the right and bottom without scaling.
    const int width = dx > 0 && dx < list->cx ? dx : list->cx;
    const int height = dy > 0 && dy < list->cy ? dy : list->cy;

    // The target's pixels are read into a scratch bitmap, composited there and written back.
    BITMAPINFO info = platform::TopDown32Info(width, height);
    void* bits = nullptr;
    HDC scratch = CreateCompatibleDC(hdc);
    HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (scratch == nullptr || bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (scratch != nullptr) DeleteDC(scratch);
        return FALSE;
    }
    HGDIOBJ old = SelectObject(scratch, bitmap);
    // Masked-out pixels keep what is already on the target and alpha pixels mix with it, so it
    // must be read before compositing.
    BitBlt(scratch, 0, 0, width, height, hdc, x, y, SRCCOPY);
    auto* target = static_cast<std::uint32_t*>(bits);

    const COLORREF fill = background == CLR_DEFAULT ? list->background : background;
    const bool masked = (list->flags & ILC_MASK) != 0;
    const bool transparent = (style & ILD_TRANSPARENT) != 0 || fill == CLR_NONE;
    unsigned blendAlpha = 0;
    // Of the two blend styles the 50 percent one wins when both are set; 128 and 64 are about a
    // half and a quarter of 255.
    if ((style & ILD_BLEND50) != 0) blendAlpha = 128;
    else if ((style & ILD_BLEND25) != 0) blendAlpha = 64;
    const std::uint32_t blendColor = Rgb(blend == CLR_DEFAULT || blend == CLR_NONE ? kImageListBlendColor : blend);

    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // The image's row length is `cx`, the scratch bitmap's is the cropped width: with 16
            // and 10, row 2, column 3 is index 35 in one and 23 in the other.
            const size_t from = static_cast<size_t>(row) * static_cast<size_t>(list->cx) + static_cast<size_t>(col);
            std::uint32_t& to = target[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
            const bool opaque = !masked || image.opaque[from] != 0;
            // Draws the mask itself: black where the image would show, white elsewhere.
            if ((style & ILD_MASK) != 0) {
                to = opaque ? 0xFF000000u : 0xFFFFFFFFu;
                continue;
            }
            if (!opaque) {
                if (!transparent) to = 0xFF000000u | Rgb(fill);
                continue;
            }
            std::uint32_t pixel = image.pixels[from];
            if (image.perPixelAlpha) pixel = Mix(to, pixel, pixel >> 24);
            if (blendAlpha != 0) pixel = Mix(pixel, blendColor, blendAlpha);
            to = pixel | 0xFF000000u;
        }
    }
    BitBlt(hdc, x, y, width, height, scratch, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(scratch, old);
    DeleteObject(bitmap);
    DeleteDC(scratch);
    return TRUE;
}
