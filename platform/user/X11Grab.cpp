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

// Where a window of ours lies in its top-level window's X window: its top-level window and
// its rectangle there. False when the window does not exist (`gone`) or has no top-level.
bool PlaceInTopLevel(HWND hwnd, HWND& top, RECT& area, bool& gone) {
    auto window = LookupWindow(hwnd);
    gone = !window && !IsWindow(hwnd);
    if (!window) return false;
    std::lock_guard guard(WindowLock());
    auto topRecord = TopLevelOf(window);
    if (!topRecord) return false;
    top = topRecord->Handle();
    const POINT origin = ScreenOrigin(*window);
    const POINT topOrigin = ScreenOrigin(*topRecord);
    const RECT rect = RectOf(*window);
    area = RECT{origin.x - topOrigin.x, origin.y - topOrigin.y, 0, 0};
    area.right = area.left + std::max<LONG>(1, rect.right - rect.left);
    area.bottom = area.top + std::max<LONG>(1, rect.bottom - rect.top);
    return true;
}

// Whether the deepest X window under the pointer (root coordinates) is `xwindow` or lies
// inside it: walks down from the root through the mapped windows that hold the point.
bool PointerInside(::Display* display, ::Window root, int rootX, int rootY, ::Window xwindow) {
    ::Window current = root;
    for (int depth = 0; depth < 64; ++depth) {  // X trees are shallow; this only bounds the walk
        int x = 0, y = 0;
        ::Window child = 0;
        if (XTranslateCoordinates(display, root, current, rootX, rootY, &x, &y, &child) == 0 || child == 0)
            return false;
        if (child == xwindow) return true;
        current = child;
    }
    return false;
}

}  // namespace

WindowGrab GrabX11Window(_XDisplay* display, HWND hwnd, const std::function<unsigned long(HWND top)>& xwindowOf) {
    if (const unsigned long xid = ForeignXWindowId(hwnd); xid != 0) return ReadXWindow(display, xid, std::nullopt);
    HWND top = nullptr;
    RECT area{};
    bool gone = false;
    if (!PlaceInTopLevel(hwnd, top, area, gone)) return {nullptr, gone};
    const unsigned long xwindow = xwindowOf(top);
    if (xwindow == 0) return {};
    WindowGrab grab = ReadXWindow(display, xwindow, area);
    grab.gone = false;  // our own window still exists; its X window comes back when it is shown
    return grab;
}

WindowPointer QueryX11Pointer(_XDisplay* display, HWND hwnd, const std::function<unsigned long(HWND top)>& xwindowOf) {
    WindowPointer pointer;
    const unsigned long xid = ForeignXWindowId(hwnd);
    HWND top = nullptr;
    RECT area{};
    ::Window xwindow = xid;
    if (xid == 0) {
        if (!PlaceInTopLevel(hwnd, top, area, pointer.gone)) return pointer;
        xwindow = xwindowOf(top);
        if (xwindow == 0) return pointer;  // not shown yet
    }
    ErrorTrap trap(display);
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    const bool sameScreen = XQueryPointer(display, xwindow, &root, &child, &rootX, &rootY, &x, &y, &mask) != 0;
    if (trap.Error() != 0) {
        pointer.gone = xid != 0 && trap.Error() == BadWindow;
        return pointer;
    }
    pointer.at = POINT{x - area.left, y - area.top};
    pointer.leftButton = (mask & Button1Mask) != 0;
    if (!sameScreen || !PointerInside(display, root, rootX, rootY, xwindow) || trap.Error() != 0) return pointer;
    if (xid != 0) {
        pointer.over = true;
        return pointer;
    }
    // Inside our top-level window's X window: which of our windows is there.
    const HWND under = WindowFromPoint(POINT{rootX, rootY});
    pointer.over = under != nullptr && (under == hwnd || IsChild(hwnd, under)) && x >= area.left && x < area.right &&
                   y >= area.top && y < area.bottom;
    return pointer;
}

}  // namespace platform

namespace platform {

bool X11RequestsSucceed(_XDisplay* display, const std::function<void()>& requests) {
    ErrorTrap trap(display);
    requests();
    XSync(display, False);
    return trap.Error() == 0;
}

}  // namespace platform
