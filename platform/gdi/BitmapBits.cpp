// The pixel bytes of device bitmaps, read and written as a whole.
#include <algorithm>
#include <cstring>

#include "platform/gdi/BitmapObject.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

namespace {

// Returns null when the handle is not a bitmap. The shared pointer keeps the pixels alive during a
// copy even if the bitmap is deleted meanwhile.
std::shared_ptr<platform::Surface> SurfaceOf(HBITMAP bitmap) {
    auto object = platform::LookupGdiAs<platform::BitmapObject>(bitmap);
    return object ? object->GetSurface() : nullptr;
}

}  // namespace

// Copies whole rows, padding included, until the buffer or the bitmap ends, and returns the bytes
// copied. With a stride of 960 and a count of 1000 it copies 960 bytes of row 0 and 40 of row 1.
LONG GetBitmapBits(HBITMAP bitmap, LONG count, LPVOID bits) {
    auto surface = SurfaceOf(bitmap);
    if (!surface || bits == nullptr || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t stride = static_cast<std::size_t>(surface->Stride());
    std::size_t left = static_cast<std::size_t>(count);
    auto* out = static_cast<BYTE*>(bits);
    std::size_t copied = 0;
    for (int y = 0; y < surface->Height() && left > 0; ++y) {
        const std::size_t n = std::min(stride, left);
        std::memcpy(out + copied, surface->Row(y), n);
        copied += n;
        left -= n;
    }
    return static_cast<LONG>(copied);
}

// The count is unsigned here, so zero is the only size refused. A short buffer leaves the
// remaining rows as they were, and bytes beyond the last row are ignored.
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) {
    auto surface = SurfaceOf(bitmap);
    if (!surface || bits == nullptr || count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t stride = static_cast<std::size_t>(surface->Stride());
    std::size_t left = count;
    const auto* in = static_cast<const BYTE*>(bits);
    std::size_t copied = 0;
    for (int y = 0; y < surface->Height() && left > 0; ++y) {
        const std::size_t n = std::min(stride, left);
        std::memcpy(surface->Row(y), in + copied, n);
        copied += n;
        left -= n;
    }
    return static_cast<LONG>(copied);
}

HBITMAP CreateBitmapIndirect(const BITMAP* bitmap) {
    if (bitmap == nullptr || bitmap->bmPlanes != 1 || (bitmap->bmBitsPixel != 24 && bitmap->bmBitsPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The last argument asks for top-down rows, the order in which the caller's rows are copied
    // below.
    auto surface = platform::Surface::Create(bitmap->bmWidth, bitmap->bmHeight, bitmap->bmBitsPixel, false);
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bitmap->bmBits != nullptr) {
        const std::size_t row = static_cast<std::size_t>(bitmap->bmWidth) * (bitmap->bmBitsPixel / 8);
        // Rows in the caller's data may be padded but not shorter than their pixels. Three pixels
        // of 24 bits need 9 bytes; with bmWidthBytes 12, each row copies 9 and skips 3. No handle
        // exists yet, so returning early simply releases the surface.
        if (bitmap->bmWidthBytes < 0 || static_cast<std::size_t>(bitmap->bmWidthBytes) < row) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        const auto* in = static_cast<const BYTE*>(bitmap->bmBits);
        for (int y = 0; y < surface->Height(); ++y)
            std::memcpy(surface->Row(y), in + static_cast<std::size_t>(y) * bitmap->bmWidthBytes, row);
    }
    return static_cast<HBITMAP>(platform::InsertGdiObject(std::make_shared<platform::BitmapObject>(surface)));
}
