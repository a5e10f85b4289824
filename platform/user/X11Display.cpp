// The X11 display: one frameless (override-redirect) X window per shown top-level
// window, its pixels put from the window's surface, its window region (or, for a
// colour-keyed layered window, the pixels not of the key colour) applied with XShape to
// the bounding and input shapes. The X connection is read inside the message waits.
#include <poll.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/gdi/Gdi.h"
#include "platform/kernel/Text.h"
#include "platform/user/Controls.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/WindowState.h"

// Xlib last: its macros (None, Status, Bool...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace platform {
namespace {

// The virtual key of the X keys that controls and dialogs use; 0 for the others.
WPARAM VirtualKeyOf(KeySym sym) {
    switch (sym) {
        case 0xFF08: return VK_BACK;
        case 0xFF09:
        case 0xFE20: return VK_TAB;  // Tab, and Tab with Shift
        case 0xFF0D:
        case 0xFF8D: return VK_RETURN;
        case 0xFF1B: return VK_ESCAPE;
        case 0xFF50: return VK_HOME;
        case 0xFF51: return VK_LEFT;
        case 0xFF52: return VK_UP;
        case 0xFF53: return VK_RIGHT;
        case 0xFF54: return VK_DOWN;
        case 0xFF55: return VK_PRIOR;
        case 0xFF56: return VK_NEXT;
        case 0xFF57: return VK_END;
        case 0xFF63: return VK_INSERT;
        case 0xFFFF: return VK_DELETE;
        case 0xFFC1: return VK_F4;
        case 0xFFE1:
        case 0xFFE2: return VK_SHIFT;
        case 0xFFE3:
        case 0xFFE4: return VK_CONTROL;
        default: return 0;
    }
}

class X11Display : public DisplayDriver {
public:
    explicit X11Display(::Display* display) : m_display(display) {
        const int screen = DefaultScreen(m_display);
        m_size = SIZE{DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
        m_root = RootWindow(m_display, screen);
        SetScreenSize(m_size.cx, m_size.cy);
        m_source = AddMessageSource(ConnectionNumber(m_display), POLLIN, [this] { Pump(); });
    }
    ~X11Display() override {
        RemoveMessageSource(m_source);
        XCloseDisplay(m_display);
    }

    const char* Name() const override { return "x11"; }
    SIZE ScreenSize() const override { return m_size; }

    void WindowChanged(HWND hwnd) override {
        auto window = LookupWindow(hwnd);
        if (!window) return;
        RECT rect{};
        bool visible = false;
        std::optional<Region> shape;
        std::vector<HWND> order;
        {
            std::lock_guard guard(WindowLock());
            rect = RectOf(*window);
            visible = (window->style.load() & WS_VISIBLE) != 0;
            WindowState& state = StateOf(*window);
            if ((window->exStyle.load() & WS_EX_LAYERED) != 0 && state.layered == LayeredMode::Off) visible = false;
            shape = ShapeOf(*window, state);
            order = TopLevelOrder();
        }
        std::lock_guard guard(m_lock);
        const ::Window xwindow = XWindowOf(hwnd, rect);
        XMoveResizeWindow(m_display, xwindow, rect.left, rect.top, std::max<LONG>(1, rect.right - rect.left),
                          std::max<LONG>(1, rect.bottom - rect.top));
        ApplyShape(xwindow, shape);
        if (visible)
            XMapWindow(m_display, xwindow);
        else
            XUnmapWindow(m_display, xwindow);
        // Stack as the window manager's order says, bottom first.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            auto found = m_windows.find(*it);
            if (found != m_windows.end()) XRaiseWindow(m_display, found->second);
        }
        XFlush(m_display);
        PutPixels(hwnd, xwindow);
    }

    void SurfaceChanged(HWND hwnd) override {
        // A shape cut from the pixels (colour key, alpha) follows every change of the pixels.
        std::optional<Region> shape;
        bool reshape = false;
        if (auto window = LookupWindow(hwnd)) {
            std::lock_guard guard(WindowLock());
            WindowState& state = StateOf(*window);
            reshape = ShapedByPixels(*window, state);
            if (reshape) shape = ShapeOf(*window, state);
        }
        std::lock_guard guard(m_lock);
        auto found = m_windows.find(hwnd);
        if (found == m_windows.end()) return;
        if (reshape) ApplyShape(found->second, shape);
        PutPixels(hwnd, found->second);
    }

    void WindowDestroyed(HWND hwnd) override {
        std::lock_guard guard(m_lock);
        auto found = m_windows.find(hwnd);
        if (found == m_windows.end()) return;
        XDestroyWindow(m_display, found->second);
        m_windows.erase(found);
        XFlush(m_display);
    }

    void CaptureChanged(HWND hwnd) override {
        std::lock_guard guard(m_lock);
        if (hwnd == nullptr) {
            XUngrabPointer(m_display, CurrentTime);
        } else {
            auto top = TopOf(hwnd);
            auto found = m_windows.find(top);
            if (found != m_windows.end())
                XGrabPointer(m_display, found->second, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        }
        XFlush(m_display);
    }

    std::shared_ptr<Surface> Screenshot() override {
        {
            std::lock_guard guard(m_lock);
            XSync(m_display, False);
        }
        // XSync reads the events that were waiting into Xlib's queue, where the poll on the
        // connection no longer sees them: handle them now (exposures to repaint above all).
        Pump();
        std::lock_guard guard(m_lock);
        XImage* image = XGetImage(m_display, m_root, 0, 0, static_cast<unsigned>(m_size.cx),
                                  static_cast<unsigned>(m_size.cy), AllPlanes, ZPixmap);
        if (image == nullptr) return nullptr;
        auto surface = Surface::Create(m_size.cx, m_size.cy);
        if (surface) {
            for (int y = 0; y < m_size.cy; ++y)
                for (int x = 0; x < m_size.cx; ++x)
                    surface->Set(x, y, static_cast<std::uint32_t>(XGetPixel(image, x, y)) | 0xFF000000u);
        }
        XDestroyImage(image);
        return surface;
    }

private:
    static HWND TopOf(HWND hwnd) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        return top != nullptr ? top : hwnd;
    }

    // The bounding and input shape: the window region, cut by the key colour where the
    // window is colour-keyed.
    static bool ShapedByPixels(WindowRecord& window, WindowState& state) {
        return (window.exStyle.load() & WS_EX_LAYERED) != 0 &&
               ((state.layered == LayeredMode::Attributes && (state.layeredFlags & LWA_COLORKEY) != 0) ||
                (state.layered == LayeredMode::Update && state.perPixelAlpha));
    }

    static std::optional<Region> ShapeOf(WindowRecord& window, WindowState& state) {
        std::optional<Region> shape = state.region;
        if (!ShapedByPixels(window, state) || !state.surface) return shape;
        const Surface& pixels = *state.surface;
        const std::uint32_t key = ((state.key & 0xFF) << 16) | (state.key & 0xFF00) | ((state.key >> 16) & 0xFF);
        std::vector<RECT> runs;
        for (int y = 0; y < pixels.Height(); ++y) {
            int start = -1;
            for (int x = 0; x <= pixels.Width(); ++x) {
                bool solid = false;
                if (x < pixels.Width()) {
                    const std::uint32_t p = pixels.Get(x, y);
                    solid = state.layered == LayeredMode::Update ? (p >> 24) != 0 : (p & 0xFFFFFFu) != key;
                }
                if (solid && start < 0) start = x;
                if (!solid && start >= 0) {
                    runs.push_back(RECT{start, y, x, y + 1});
                    start = -1;
                }
            }
        }
        Region solid = Region::FromRects(runs.data(), runs.size());
        return shape ? Region::Combine(*shape, solid, RGN_AND) : solid;
    }

    void ApplyShape(::Window xwindow, const std::optional<Region>& shape) {
        for (int kind : {ShapeBounding, ShapeInput}) {
            if (!shape) {
                XShapeCombineMask(m_display, xwindow, kind, 0, 0, None, ShapeSet);
                continue;
            }
            std::vector<XRectangle> rects;
            for (const RECT& r : shape->Rects())
                rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                           static_cast<unsigned short>(r.right - r.left),
                                           static_cast<unsigned short>(r.bottom - r.top)});
            XShapeCombineRectangles(m_display, xwindow, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                                    ShapeSet, Unsorted);
        }
    }

    ::Window XWindowOf(HWND hwnd, const RECT& rect) {
        auto found = m_windows.find(hwnd);
        if (found != m_windows.end()) return found->second;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;  // frameless: no window manager decoration
        attributes.background_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                KeyPressMask | KeyReleaseMask;
        const ::Window xwindow =
            XCreateWindow(m_display, m_root, rect.left, rect.top, std::max<LONG>(1, rect.right - rect.left),
                          std::max<LONG>(1, rect.bottom - rect.top), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        m_windows[hwnd] = xwindow;
        m_handles[xwindow] = hwnd;
        return xwindow;
    }

    void PutPixels(HWND hwnd, ::Window xwindow) {
        auto pixels = WindowPixels(hwnd);
        if (!pixels) return;
        const int screen = DefaultScreen(m_display);
        if (DefaultDepth(m_display, screen) < 24) return;
        XImage* image = XCreateImage(m_display, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen),
                                     ZPixmap, 0, reinterpret_cast<char*>(pixels->Bits()),
                                     static_cast<unsigned>(pixels->Width()), static_cast<unsigned>(pixels->Height()),
                                     32, pixels->Stride());
        if (image == nullptr) return;
        GC gc = XCreateGC(m_display, xwindow, 0, nullptr);
        XPutImage(m_display, xwindow, gc, image, 0, 0, 0, 0, static_cast<unsigned>(pixels->Width()),
                  static_cast<unsigned>(pixels->Height()));
        XFreeGC(m_display, gc);
        image->data = nullptr;  // the surface owns the pixels
        XDestroyImage(image);
        XFlush(m_display);
    }

    static WPARAM Keys(unsigned state) {
        WPARAM keys = 0;
        if (state & Button1Mask) keys |= MK_LBUTTON;
        if (state & Button2Mask) keys |= MK_MBUTTON;
        if (state & Button3Mask) keys |= MK_RBUTTON;
        if (state & ShiftMask) keys |= MK_SHIFT;
        if (state & ControlMask) keys |= MK_CONTROL;
        return keys;
    }

    // Reads every pending event and turns it into input for the windows.
    void Pump() {
        for (;;) {
            XEvent event;
            {
                std::lock_guard guard(m_lock);
                if (XPending(m_display) == 0) return;
                XNextEvent(m_display, &event);
            }
            switch (event.type) {
                case Expose:
                    if (event.xexpose.count == 0) {
                        HWND hwnd = HandleOf(event.xexpose.window);
                        if (hwnd != nullptr) SurfaceChanged(hwnd);
                    }
                    break;
                case MotionNotify:
                    DeliverMouse(POINT{event.xmotion.x_root, event.xmotion.y_root}, WM_MOUSEMOVE,
                                 Keys(event.xmotion.state));
                    break;
                case ButtonPress:
                case ButtonRelease: {
                    const bool down = event.type == ButtonPress;
                    const POINT at{event.xbutton.x_root, event.xbutton.y_root};
                    const unsigned button = event.xbutton.button;
                    WPARAM keys = Keys(event.xbutton.state);
                    if (button == 4 || button == 5) {
                        if (down) DeliverMouse(at, WM_MOUSEWHEEL, keys, button == 4 ? 1 : -1);
                        break;
                    }
                    const WPARAM bit = button == 1 ? MK_LBUTTON : button == 2 ? MK_MBUTTON : MK_RBUTTON;
                    keys = down ? (keys | bit) : (keys & ~bit);
                    const UINT message = button == 1   ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                         : button == 2 ? (down ? WM_MBUTTONDOWN : WM_MBUTTONUP)
                                                       : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
                    DeliverMouse(at, message, keys);
                    break;
                }
                case KeyPress:
                case KeyRelease: {
                    char text[16] = {};
                    KeySym sym = 0;
                    const int length = XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
                    const bool down = event.type == KeyPress;
                    WPARAM key = static_cast<WPARAM>(sym & 0xFFFF);
                    if (sym >= 'a' && sym <= 'z') key = static_cast<WPARAM>(sym - 'a' + 'A');
                    if (const WPARAM mapped = VirtualKeyOf(sym); mapped != 0) key = mapped;
                    DeliverKey(down ? WM_KEYDOWN : WM_KEYUP, key, 0);
                    if (down && length > 0)
                        for (wchar_t ch : Utf8ToWide(std::string_view(text, static_cast<size_t>(length))))
                            DeliverKey(WM_CHAR, static_cast<WPARAM>(ch), 0);
                    break;
                }
                default: break;
            }
        }
    }

    HWND HandleOf(::Window xwindow) {
        std::lock_guard guard(m_lock);
        auto found = m_handles.find(xwindow);
        return found == m_handles.end() ? nullptr : found->second;
    }

    ::Display* m_display;
    SIZE m_size{};
    ::Window m_root = 0;
    MessageSourceId m_source = 0;
    std::recursive_mutex m_lock;
    std::map<HWND, ::Window> m_windows;
    std::map<::Window, HWND> m_handles;
};

}  // namespace

std::unique_ptr<DisplayDriver> MakeX11Display(const char* displayName) {
    static const bool threads = XInitThreads() != 0;
    if (!threads) return nullptr;
    ::Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return nullptr;
    return std::make_unique<X11Display>(display);
}

}  // namespace platform
