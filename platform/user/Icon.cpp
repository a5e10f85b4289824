/*
 * Keeps the process's table of icons, fills it from PNG resources or from copied pictures, and
 * draws icons pixel by pixel. One map owns the records by handle; a second one remembers which
 * handle each module and resource number already has. Both are guarded by a single lock. Drawing
 * takes only a shared reference to the picture under that lock and blends without it, so an icon
 * may be destroyed while it is being drawn.
 */
#include "platform/user/Icon.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gdi/Png.h"
#include "platform/kernel/LastError.h"
#include "platform/resource/Resource.h"

namespace {

struct IconRecord {
    std::shared_ptr<const platform::Surface> picture;
    bool shared = false;  // loaded from a resource: lives as long as the process
};

std::mutex& IconLock() {
    static std::mutex lock;
    return lock;
}

// Handles are the addresses of their records, so they never meet the small numbers of
// the system cursors.
std::map<HICON, std::unique_ptr<IconRecord>>& Icons() {
    static std::map<HICON, std::unique_ptr<IconRecord>> icons;
    return icons;
}

std::map<std::pair<HMODULE, WORD>, HICON>& LoadedIcons() {
    static std::map<std::pair<HMODULE, WORD>, HICON> loaded;
    return loaded;
}

// The caller must hold IconLock. The handle is taken before the record moves into the map; moving
// the unique_ptr leaves the record at the same address.
HICON Add(std::shared_ptr<const platform::Surface> picture, bool shared) {
    auto record = std::make_unique<IconRecord>();
    record->picture = std::move(picture);
    record->shared = shared;
    HICON handle = reinterpret_cast<HICON>(record.get());
    Icons().emplace(handle, std::move(record));
    return handle;
}

}  // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    // Only numbered resources are supported; the number also forms part of the key below.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    HMODULE module = static_cast<HMODULE>(instance);
    HRSRC resource = FindResourceW(module, name, RT_ICON);
    if (resource == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const void* bytes = LockResource(LoadResource(module, resource));
    const DWORD size = SizeofResource(module, resource);
    // Held from the lookup to the insertion, decoding included, so two threads loading the same
    // resource cannot create two icons for it.
    std::lock_guard guard(IconLock());
    auto key = std::make_pair(module, id);
    auto loaded = LoadedIcons().find(key);
    if (loaded != LoadedIcons().end()) return loaded->second;
    // A failed decode is not remembered, so the next call tries again.
    auto picture = bytes != nullptr ? platform::DecodePng(bytes, size) : nullptr;
    if (!picture) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HICON icon = Add(std::move(picture), true);
    LoadedIcons().emplace(key, icon);
    return icon;
}

BOOL DestroyIcon(HICON icon) {
    std::lock_guard guard(IconLock());
    // The handle is only looked up, never dereferenced, so an unknown one ends in an error.
    auto found = Icons().find(icon);
    if (found == Icons().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (found->second->shared) return TRUE;  // a resource icon stays for later loads
    Icons().erase(found);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    auto picture = platform::IconPicture(icon);
    if (!picture || hdc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The picture is premultiplied: out = picture + under * (255 - alpha) / 255.
    for (int row = 0; row < picture->Height(); ++row) {
        for (int column = 0; column < picture->Width(); ++column) {
            const std::uint32_t pixel = picture->Get(column, row);
            const unsigned alpha = pixel >> 24;
            if (alpha == 0) continue;
            unsigned red = (pixel >> 16) & 0xFF;
            unsigned green = (pixel >> 8) & 0xFF;
            unsigned blue = pixel & 0xFF;
            // Opaque pixels skip the blend and need no read from the device context.
            if (alpha < 255) {
                const COLORREF under = GetPixel(hdc, x + column, y + row);
                // There is no pixel to blend with here, for instance outside the clipping region.
                if (under == CLR_INVALID) continue;
                const unsigned rest = 255 - alpha;
                // Adding 127 rounds to the nearest value: red 64 at alpha 128 over 200 gives 64 +
                // (200 * 127 + 127) / 255 = 164. The cap holds the sum within a byte when a colour
                // exceeds its alpha.
                red = std::min(255u, red + (GetRValue(under) * rest + 127) / 255);
                green = std::min(255u, green + (GetGValue(under) * rest + 127) / 255);
                blue = std::min(255u, blue + (GetBValue(under) * rest + 127) / 255);
            }
            SetPixel(hdc, x + column, y + row, RGB(red, green, blue));
        }
    }
    return TRUE;
}

namespace platform {

HICON CreateIconFromPicture(const Surface& picture) {
    auto copy = Surface::Create(picture.Width(), picture.Height(), 32, false);
    if (!copy) return nullptr;
    // At other depths than 32 bits each pixel is made opaque, 0x00336699 becoming 0xFF336699,
    // because DrawIcon skips alpha 0.
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            copy->Set(x, y, picture.BitsPerPixel() == 32 ? picture.Get(x, y) : (picture.Get(x, y) | 0xFF000000u));
    // Taken only after the copy, so the pixel loop does not hold up other icon calls.
    std::lock_guard guard(IconLock());
    return Add(std::move(copy), false);
}

// The caller shares ownership, so the picture stays valid after DestroyIcon.
std::shared_ptr<const Surface> IconPicture(HICON icon) {
    std::lock_guard guard(IconLock());
    auto found = Icons().find(icon);
    return found == Icons().end() ? nullptr : found->second->picture;
}

}  // namespace platform
