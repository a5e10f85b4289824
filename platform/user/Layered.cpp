// Window regions, layered windows and window properties.
#include <algorithm>
#include <cwchar>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/RegionObject.h"
#include "platform/kernel/LastError.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

// Integer names and string names share one map: an integer name becomes '#' and its decimal value,
// so MAKEINTRESOURCE(42) is kept as L"#42", and the string L"#42" finds the same property. A null
// name would count as the integer 0, which is why the callers turn null away first.
std::wstring PropKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

bool IsLayered(WindowRecord& window) { return (window.exStyle.load() & WS_EX_LAYERED) != 0; }

void TopLevelChanged(HWND hwnd) { Display().WindowChanged(hwnd); }

}  // namespace
}  // namespace platform

using platform::LookupWindow;
using platform::Region;

// On success the handle is consumed and 1 is returned; on failure the result is 0 and the region
// still belongs to the caller. A null region takes the window's shape away.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    auto window = LookupWindow(hwnd);
    if (!window) return 0;
    // Left empty for a null region. An empty optional means "no region set", which GetWindowRgn
    // answers with ERROR; it is not the same as a region without pixels.
    std::optional<Region> shape;
    if (region != nullptr) {
        shape = platform::RegionOfHandle(region);
        if (!shape) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // Deleted only once its shape has been read, so neither failure return above costs the
        // caller its handle.
        DeleteObject(region);  // the system owns it from here on
    }
    // Filled under the window lock and used after it is released, so that no thread is woken while
    // the lock is held.
    std::vector<std::shared_ptr<platform::ThreadQueue>> wake;
    bool child = false;
    {
        std::lock_guard guard(platform::WindowLock());
        platform::StateOf(*window).region = std::move(shape);
        child = platform::IsChildStyle(*window);
        if (redraw && platform::IsShown(*window)) {
            // Invalid areas start at the window's own corner: a window at (10,20)-(110,70) is
            // invalidated as (0,0)-(100,50).
            const RECT r = platform::RectOf(*window);
            platform::AddInvalid(window, Region(RECT{0, 0, r.right - r.left, r.bottom - r.top}), true, true, wake);
            // A child's new shape can uncover pixels of its parent, so the parent is repainted
            // over the child's whole rectangle as well.
            if (child)
                if (auto parent = LookupWindow(window->parent.load()))
                    platform::AddInvalid(parent, Region(r), true, true, wake);
        }
    }
    platform::WakeForPaint(wake);
    if (!child) platform::TopLevelChanged(hwnd);
    return 1;
}

// Copies the shape into the caller's existing region object and returns its kind. Without a
// window, a target or a shape the answer is ERROR and the target keeps its contents.
int GetWindowRgn(HWND hwnd, HRGN region) {
    auto window = LookupWindow(hwnd);
    auto target = platform::LookupGdiAs<platform::RegionObject>(region);
    if (!window || !target) return ERROR;
    std::lock_guard guard(platform::WindowLock());
    const auto& shape = platform::StateOf(*window).region;
    if (!shape) return ERROR;
    target->Get() = *shape;
    return shape->Kind();
}

// The window must already have WS_EX_LAYERED. The call puts it in Attributes mode, in which the
// window paints itself and only the key and alpha are given here.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    if (!platform::IsLayered(*window)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::shared_ptr<platform::ThreadQueue>> wake;
    {
        std::lock_guard guard(platform::WindowLock());
        auto& state = platform::StateOf(*window);
        // True also when the window comes back from UpdateLayeredWindow, whose pixels came from
        // the caller: the window then has to paint all of itself. Later changes of key or alpha
        // need no repaint and only notify the display.
        const bool first = state.layered != platform::LayeredMode::Attributes;
        state.layered = platform::LayeredMode::Attributes;
        state.key = key & 0xFFFFFF;
        // Without LWA_ALPHA the argument is ignored and the window counts as opaque, so
        // GetLayeredWindowAttributes then reports 255.
        state.alpha = (flags & LWA_ALPHA) != 0 ? alpha : 255;
        state.layeredFlags = flags & (LWA_COLORKEY | LWA_ALPHA);
        state.perPixelAlpha = false;
        if (first && platform::IsShown(*window)) {
            const RECT r = platform::RectOf(*window);
            platform::AddInvalid(window, Region(RECT{0, 0, r.right - r.left, r.bottom - r.top}), true, true, wake);
        }
    }
    platform::WakeForPaint(wake);
    platform::TopLevelChanged(hwnd);
    return TRUE;
}

// Answers only in Attributes mode, so it fails after UpdateLayeredWindow until the attributes are
// set again. Each output pointer may be null.
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    const auto& state = platform::StateOf(*window);
    if (state.layered != platform::LayeredMode::Attributes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (key != nullptr) *key = state.key;
    if (alpha != nullptr) *alpha = state.alpha;
    if (flags != nullptr) *flags = state.layeredFlags;
    return TRUE;
}

// Checks its arguments, moves and sizes the window, then copies the source pixels into the
// window's surface and notifies the display. A null `src` leaves the pixels alone and changes only
// the placement and the blending state. Child windows are refused.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* position, SIZE* size, HDC src, POINT* srcPosition, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
    auto window = LookupWindow(hwnd);
    if (!window || !platform::IsLayered(*window) || platform::IsChildStyle(*window)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // This check and the one on the source context come before the first change, so a call refused
    // by them leaves the window as it was.
    if (size != nullptr && (size->cx <= 0 || size->cy <= 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<platform::DeviceContext> source;
    if (src != nullptr) {
        source = platform::DeviceContextOf(src);
        if (!source || !source->Target()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    RECT current{};
    GetWindowRect(hwnd, &current);
    const POINT at = position != nullptr ? *position : POINT{current.left, current.top};
    const SIZE extent = size != nullptr ? *size : SIZE{current.right - current.left, current.bottom - current.top};
    // Done before the lock is taken and before the surface is fetched, so the copy below runs over
    // the surface as it is after the resize. No redraw is asked for because the pixels come from
    // the source.
    if (at.x != current.left || at.y != current.top || extent.cx != current.right - current.left ||
        extent.cy != current.bottom - current.top) {
        SetWindowPos(hwnd, nullptr, at.x, at.y, extent.cx, extent.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    {
        std::lock_guard guard(platform::WindowLock());
        auto& state = platform::StateOf(*window);
        state.layered = platform::LayeredMode::Update;
        state.key = key & 0xFFFFFF;
        state.layeredFlags = flags & (ULW_COLORKEY | ULW_ALPHA | ULW_OPAQUE);
        // The constant alpha counts only with ULW_ALPHA and a blend function; otherwise it is 255.
        // Per-pixel alpha needs AC_SRC_ALPHA on top of these.
        state.alpha = (flags & ULW_ALPHA) != 0 && blend != nullptr ? blend->SourceConstantAlpha : 255;
        state.perPixelAlpha = (flags & ULW_ALPHA) != 0 && blend != nullptr && (blend->AlphaFormat & AC_SRC_ALPHA) != 0;
        // Pending repaints are dropped: the content now comes from the caller, not from WM_PAINT.
        state.invalid = Region();
        auto surface = platform::SurfaceOf(*window);
        if (source && surface) {
            const POINT from = srcPosition != nullptr ? *srcPosition : POINT{0, 0};
            const platform::Surface& pixels = *source->Target();
            const POINT origin = source->SurfaceOrigin();
            for (int y = 0; y < surface->Height(); ++y) {
                // Source point, context origin and offset add up: with `from` (5,0) and origin
                // (10,20), window pixel (3,4) is read from (18,24).
                const int sy = from.y + origin.y + y;
                for (int x = 0; x < surface->Width(); ++x) {
                    const int sx = from.x + origin.x + x;
                    // Pixels outside the source read as 0: transparent with per-pixel alpha from a
                    // source that has alpha, opaque black otherwise.
                    std::uint32_t pixel = pixels.Contains(sx, sy) ? pixels.Get(sx, sy) : 0;
                    // A 24-bit source has no alpha, and without per-pixel alpha the source's alpha
                    // must not count, so it is forced to 255: 0x00123456 becomes 0xFF123456.
                    if (pixels.BitsPerPixel() == 24 || !state.perPixelAlpha) pixel |= 0xFF000000u;
                    surface->Set(x, y, pixel);
                }
            }
        }
    }
    platform::TopLevelChanged(hwnd);
    platform::Display().SurfaceChanged(hwnd);
    return TRUE;
}

// Replaces the value of a name already set. Only the handle is stored; what it refers to is still
// for the caller to free.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    auto window = LookupWindow(hwnd);
    if (!window || name == nullptr) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    platform::StateOf(*window).props[platform::PropKey(name)] = data;
    return TRUE;
}

// Null means either no such property or one stored as null.
HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    auto window = LookupWindow(hwnd);
    if (!window || name == nullptr) return nullptr;
    std::lock_guard guard(platform::WindowLock());
    const auto& props = platform::StateOf(*window).props;
    auto it = props.find(platform::PropKey(name));
    return it == props.end() ? nullptr : it->second;
}

// Hands the stored value back, so that the caller can free what it refers to.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    auto window = LookupWindow(hwnd);
    if (!window || name == nullptr) return nullptr;
    std::lock_guard guard(platform::WindowLock());
    auto& props = platform::StateOf(*window).props;
    auto it = props.find(platform::PropKey(name));
    if (it == props.end()) return nullptr;
    HANDLE data = it->second;
    props.erase(it);
    return data;
}
