// Window pictures from an X server: XGetImage on the window, with X errors caught.
#include "platform/user/X11Grab.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/user/WindowState.h"

// Xlib last: its macros (None, Status, Bool...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

// Errors of the requests made while an ErrorTrap lives, on its connection, are recorded
// in it instead of reaching the process's handler (whose default ends the process). The
// handler is installed once and hands every other error to the handler it replaced.
class ErrorTrap {
public:
    explicit ErrorTrap(::Display* display) : m_display(display), m_first(NextRequest(display)) {
        std::call_once(Installed(), [] { Previous() = XSetErrorHandler(&ErrorTrap::Handle); });
        std::lock_guard guard(Lock());
        Traps().push_back(this);
    }
    ~ErrorTrap() {
        std::lock_guard guard(Lock());
        auto& traps = Traps();
        traps.erase(std::find(traps.begin(), traps.end(), this));
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The first error caught (0 for none); complete after a request that waits for its reply.
    int Error() const {
        std::lock_guard guard(Lock());
        return m_error;
    }

private:
    static int Handle(::Display* display, XErrorEvent* event) {
        {
            std::lock_guard guard(Lock());
            for (ErrorTrap* trap : Traps()) {
                if (trap->m_display != display || event->serial < trap->m_first) continue;
                if (trap->m_error == 0) trap->m_error = event->error_code;
                return 0;
            }
        }
        XErrorHandler previous = Previous();
        return previous != nullptr ? previous(display, event) : 0;
    }

    static std::once_flag& Installed() {
        static std::once_flag flag;
        return flag;
    }
    static XErrorHandler& Previous() {
        static XErrorHandler previous = nullptr;
        return previous;
    }
    static std::mutex& Lock() {
        static auto* lock = new std::mutex;  // the handler may run while the process exits
        return *lock;
    }
    static std::vector<ErrorTrap*>& Traps() {
        static auto* traps = new std::vector<ErrorTrap*>;
        return *traps;
    }

    ::Display* m_display;
    unsigned long m_first;
    int m_error = 0;
};

// One colour channel of a pixel value, scaled to 8 bits.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const unsigned long top = mask >> std::countr_zero(mask);
    return static_cast<std::uint32_t>(value * 255 / top);
}

// Copies the image into `out` at (dx, dy), opaque.
void CopyImage(XImage& image, Surface& out, int dx, int dy) {
    const bool standard = image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
    const bool unmasked = image.red_mask == 0 && image.green_mask == 0 && image.blue_mask == 0 && image.depth >= 24;
    if (image.bits_per_pixel == 32 && image.byte_order == LSBFirst && (standard || unmasked)) {
        for (int y = 0; y < image.height; ++y) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line);
            auto* dst = reinterpret_cast<std::uint32_t*>(out.Row(dy + y)) + dx;
            for (int x = 0; x < image.width; ++x) dst[x] = src[x] | 0xFF000000u;
        }
        return;
    }
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(&image, x, y);
            out.Set(dx + x, dy + y,
                    0xFF000000u | (Channel(pixel, image.red_mask) << 16) | (Channel(pixel, image.green_mask) << 8) |
                        Channel(pixel, image.blue_mask));
        }
}

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Reads `area` (window coordinates; the whole window without it) of an X window. The parts
// outside the window or the screen stay black.
WindowGrab ReadXWindow(::Display* display, ::Window xwindow, std::optional<RECT> area) {
    ErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, xwindow, &attributes) == 0) return {nullptr, trap.Error() == BadWindow};
    if (attributes.map_state != IsViewable) return {};
    const RECT whole{0, 0, attributes.width, attributes.height};
    const RECT wanted = area.value_or(whole);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    if (XTranslateCoordinates(display, xwindow, attributes.root, 0, 0, &rootX, &rootY, &child) == 0) return {};
    const RECT onScreen{-rootX, -rootY, WidthOfScreen(attributes.screen) - rootX, HeightOfScreen(attributes.screen) - rootY};
    const RECT visible = Intersect(Intersect(wanted, whole), onScreen);
    if (visible.right <= visible.left || visible.bottom <= visible.top) return {};
    auto picture = Surface::Create(wanted.right - wanted.left, wanted.bottom - wanted.top);
    if (!picture) return {};
    for (int y = 0; y < picture->Height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture->Row(y));
        std::fill_n(row, picture->Width(), 0xFF000000u);
    }
    XImage* image = XGetImage(display, xwindow, visible.left, visible.top, static_cast<unsigned>(visible.right - visible.left),
                              static_cast<unsigned>(visible.bottom - visible.top), AllPlanes, ZPixmap);
    if (image == nullptr) return {nullptr, trap.Error() == BadWindow};
    CopyImage(*image, *picture, visible.left - wanted.left, visible.top - wanted.top);
    XDestroyImage(image);
    return {std::move(picture), false};
}

}  // namespace

WindowGrab GrabX11Window(_XDisplay* display, HWND hwnd, const std::function<unsigned long(HWND top)>& xwindowOf) {
    if (const unsigned long xid = ForeignXWindowId(hwnd); xid != 0) return ReadXWindow(display, xid, std::nullopt);
    auto window = LookupWindow(hwnd);
    if (!window) return {nullptr, !IsWindow(hwnd)};
    HWND top = nullptr;
    RECT area{};
    {
        std::lock_guard guard(WindowLock());
        auto topRecord = TopLevelOf(window);
        if (!topRecord) return {};
        top = topRecord->Handle();
        const POINT origin = ScreenOrigin(*window);
        const POINT topOrigin = ScreenOrigin(*topRecord);
        const RECT rect = RectOf(*window);
        area = RECT{origin.x - topOrigin.x, origin.y - topOrigin.y, 0, 0};
        area.right = area.left + std::max<LONG>(1, rect.right - rect.left);
        area.bottom = area.top + std::max<LONG>(1, rect.bottom - rect.top);
    }
    const unsigned long xwindow = xwindowOf(top);
    if (xwindow == 0) return {};
    WindowGrab grab = ReadXWindow(display, xwindow, area);
    grab.gone = false;  // our own window still exists; its X window comes back when it is shown
    return grab;
}

}  // namespace platform
