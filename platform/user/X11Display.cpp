// The X11 display: one X window per shown top-level window, its pixels put from the
// window's surface (after a paint only the rectangles it drew, through MIT-SHM where the
// server offers it: X11Present), its window region (or, for a colour-keyed layered window, the pixels
// not of the key colour) applied with XShape to the bounding and input shapes. A colour-keyed
// window that paints is presented as its paints finish: the window layer passes on only the
// parts no paint is pending or under way over, with its finished mask (the pixels not of the
// key as those paints left them, read only where they drew: KeyedShape), and the shape goes to
// the server only when the mask cuts it otherwise; so the screen never shows such a window
// half painted (erased to its key, its controls not painted yet). The X connection is read
// inside the message waits.
//
// Top-level windows are managed by the window manager like any program's windows: they
// carry their title (WM_NAME, _NET_WM_NAME), WM_CLASS (program name, "Dezodu"),
// _NET_WM_PID (popups too), WM_DELETE_WINDOW (which arrives as WM_CLOSE), a window type (normal;
// dialog, transient for its owner, for an owned window; tool windows stay off the
// taskbar) and no decorations (_MOTIF_WM_HINTS: the windows draw their own frame), but for
// captioned windows that are not skinned: the window manager gives them its title bar, or,
// where no window manager runs, the display draws a caption bar of its own above them
// (CaptionBar: an override-redirect X window with the title and a close box, which moves
// the window when dragged and closes it when its box is clicked).
// Only transient popups (menus, tooltips, drop-down lists: tool windows that never
// activate) are override-redirect. The stacking of our windows among themselves is asked
// of the X server (and so of the window manager) when it changes, never otherwise, so a
// window of another program raised over ours stays there.
//
// The keyboard focus follows the activation: the active window is given the X focus, and
// focus arriving from outside (the window manager, a click) activates the window that
// got it. Focus leaving for another program's window reaches the process as
// ActivationLeftProcess (WM_ACTIVATEAPP, WM_ACTIVATE WA_INACTIVE, WM_KILLFOCUS).
//
// A layered window with per-pixel alpha gets a 32-bit ARGB visual while a compositor
// runs (an owner of the _NET_WM_CM_S<screen> selection), and its premultiplied pixels
// go to the screen as they are; its input shape is still cut to the pixels of alpha
// above 0. Without a compositor it is shaped to those pixels instead. A constant alpha
// below 255 goes to the compositor as _NET_WM_WINDOW_OPACITY.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/kernel/Text.h"
#include "platform/user/CaptionBar.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/Icon.h"
#include "platform/user/KeyedShape.h"
#include "platform/user/Rect.h"
#include "platform/user/WindowState.h"
#include "platform/user/X11Clipboard.h"
#include "platform/user/X11ConnectionWatch.h"
#include "platform/user/X11Grab.h"
#include "platform/user/X11Keyboard.h"
#include "platform/user/X11Present.h"

// Xlib last: its macros (None, Status, Bool...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>

namespace platform {
namespace {

class X11Display : public DisplayDriver {
    // The connection's lock. Xlib reads every event that has arrived whenever it reads
    // from the connection (a reply, a flush), and the connection then no longer looks
    // ready to the message waits: on release, queued events wake them through an eventfd.
    class ConnectionLock {
    public:
        explicit ConnectionLock(X11Display& display) : m_display(display), m_guard(display.m_lock) {}
        ~ConnectionLock() { m_display.WakeForQueuedEvents(); }
        ConnectionLock(const ConnectionLock&) = delete;
        ConnectionLock& operator=(const ConnectionLock&) = delete;

    private:
        X11Display& m_display;
        std::lock_guard<std::recursive_mutex> m_guard;
    };

public:
    explicit X11Display(::Display* display) : m_display(display) {
        const int screen = DefaultScreen(m_display);
        m_size = SIZE{DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
        m_root = RootWindow(m_display, screen);
        XVisualInfo argb{};
        if (XMatchVisualInfo(m_display, screen, 32, TrueColor, &argb) != 0) m_argbVisual = argb.visual;
        m_compositorAtom = XInternAtom(m_display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
        m_opacityAtom = XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False);
        m_atoms = Atoms(m_display);
        // The window manager's stacking list tells when it restacked our windows.
        XSelectInput(m_display, m_root, PropertyChangeMask);
        m_keyboard = std::make_unique<X11Keyboard>(m_display);
        m_clipboard = std::make_unique<X11Clipboard>(m_display);
        m_presenter = std::make_unique<X11Presenter>(m_display);
        SetScreenSize(m_size.cx, m_size.cy);
        m_source = AddMessageSource(ConnectionNumber(m_display), POLLIN, [this] { Pump(); });
        m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd >= 0)
            m_wakeSource = AddMessageSource(m_wakeFd, POLLIN, [this] {
                std::uint64_t count = 0;
                while (read(m_wakeFd, &count, sizeof count) > 0) {
                }
                Pump();
            });
    }
    ~X11Display() override {
        RemoveMessageSource(m_source);
        if (m_wakeSource != 0) RemoveMessageSource(m_wakeSource);
        if (m_wakeFd >= 0) close(m_wakeFd);
        m_keyboard.reset();
        m_clipboard.reset();
        m_presenter.reset();
        for (auto& [shape, cursor] : m_cursors) XFreeCursor(m_display, cursor);
        for (auto& [xwindow, colormap] : m_colormaps) XFreeColormap(m_display, colormap);
        XCloseDisplay(m_display);
    }

    const char* Name() const override { return "x11"; }
    SIZE ScreenSize() const override { return m_size; }

    void WindowChanged(HWND hwnd) override {
        if (XConnectionLost()) return;  // nothing is asked of a lost connection
        auto window = LookupWindow(hwnd);
        if (!window) return;
        RECT rect{};
        bool visible = false;
        bool perPixel = false;
        BYTE alpha = 255;
        std::optional<Region> shape;
        std::optional<Region> region;
        std::uint64_t shapeGeneration = 0;
        bool finishedOnly = false;
        std::vector<HWND> order;
        bool active = false;
        Manage manage;
        const bool placedBySystem = window->placedBySystem.load();
        {
            std::lock_guard guard(WindowLock());
            rect = RectOf(*window);
            visible = (window->style.load() & WS_VISIBLE) != 0;
            WindowState& state = StateOf(*window);
            const bool layered = (window->exStyle.load() & WS_EX_LAYERED) != 0;
            if (layered && state.layered == LayeredMode::Off) visible = false;
            perPixel = layered && state.layered == LayeredMode::Update && state.perPixelAlpha;
            alpha = layered && state.layered != LayeredMode::Off ? state.alpha : 255;
            bool changed = false;
            shape = ShapeOf(hwnd, *window, state, nullptr, changed);
            finishedOnly = FinishedMask(*window) != nullptr;  // shown as its finished paints left it
            shapeGeneration = ++m_shapeGeneration;
            region = state.region;
            order = TopLevelOrder();
            active = GetActiveWindow() == hwnd;
        }
        const bool visibleNow = visible;
        if (visibleNow) {
            manage = ManageOf(hwnd);
            if (region) manage.caption = false;  // shaped: a skin
        }
        std::optional<ConnectionLock> guard;  // released before the caption bar is drawn
        guard.emplace(*this);
        const bool compositor = XGetSelectionOwner(m_display, m_compositorAtom) != None;
        const bool argb = perPixel && compositor && m_argbVisual != nullptr;
        ::Window xwindow = XWindowOf(hwnd, rect, argb);
        // Asked only when it changed: the place the window manager gave a window (the user
        // moved it by its title bar) is taken over without being asked back.
        // A window the system places keeps the place the window manager gives it: only its size
        // is asked, and every place it gets is taken over, until the program moves it itself.
        if (placedBySystem)
            m_placedBySystem.insert(xwindow);
        else
            m_placedBySystem.erase(xwindow);
        auto placed = m_placed.find(xwindow);
        if (placed == m_placed.end() || !EqualRect(&placed->second, &rect)) {
            const auto width = static_cast<unsigned>(std::max<LONG>(1, rect.right - rect.left));
            const auto height = static_cast<unsigned>(std::max<LONG>(1, rect.bottom - rect.top));
            if (placedBySystem)
                XResizeWindow(m_display, xwindow, width, height);
            else
                XMoveResizeWindow(m_display, xwindow, rect.left, rect.top, width, height);
            m_placed[xwindow] = rect;
        }
        if (Newer(xwindow, shapeGeneration)) {
            if (argb) {
                // The compositor blends the edges; input still falls through alpha 0.
                ApplyShape(xwindow, ShapeBounding, region);
                ApplyShape(xwindow, ShapeInput, shape);
            } else {
                ApplyShape(xwindow, ShapeBounding, shape);
                ApplyShape(xwindow, ShapeInput, shape);
            }
            ++m_shapesSent;
        }
        m_alpha[hwnd] = alpha;
        const BYTE opacity = argb ? 255 : alpha;  // an ARGB window's constant alpha is in its pixels
        if (opacity == 255) {
            XDeleteProperty(m_display, xwindow, m_opacityAtom);
        } else {
            const unsigned long value = static_cast<unsigned long>(opacity) * 0x01010101ul;
            XChangeProperty(m_display, xwindow, m_opacityAtom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
        const bool wasMapped = m_mapped.count(xwindow) != 0;
        if (visible) {
            if (!wasMapped) {
                // What the window manager reads when the window maps.
                SetManagerProperties(xwindow, rect, manage, active, placedBySystem);
                m_viewable.erase(xwindow);
                m_redirected = Redirected();
                m_managerRuns = m_redirected || ManagerRuns();
            }
            XMapWindow(m_display, xwindow);
            m_mapped.insert(xwindow);
        } else {
            XUnmapWindow(m_display, xwindow);
            m_mapped.erase(xwindow);
            if (m_focusPending == xwindow) m_focusPending = 0;
        }
        // The active window gets the keyboard when it shows or becomes active. Whether it is
        // still the active one is read again here: another thread may have activated another
        // window since `active` was read, and given it the keyboard already.
        if (visible && active && ActiveWindowNow() == hwnd && !manage.transient &&
            (!wasMapped || m_focusGiven != hwnd)) {
            GiveFocus(xwindow, CurrentTime);
            m_focusGiven = hwnd;
        }
        const bool drawCaption = PlaceCaption(hwnd, rect, visible && manage.caption && !m_managerRuns, manage);
        Restack(order);
        XFlush(m_display);
        PutPixels(hwnd, xwindow, nullptr, finishedOnly);
        guard.reset();
        if (drawCaption) DrawCaption(hwnd);
    }

    bool DrawsCaptions() const override { return true; }

    void SurfaceChanged(HWND hwnd) override { Present(hwnd, nullptr); }

    void SurfaceDamaged(HWND hwnd, const Region& area) override { Present(hwnd, &area); }

    PresentStats Presented() const override {
        std::lock_guard guard(m_lock);
        PresentStats stats = m_presenter->Stats();
        stats.shapes = m_shapesSent;
        stats.shapePixelsRead = m_shapePixelsRead.load() + (FinishedMaskPixelsRead() - m_maskPixelsBefore);
        return stats;
    }

    // Pixels of the window changed within `area` (null: anywhere): they go to its X window.
    void Present(HWND hwnd, const Region* area) {
        if (XConnectionLost()) return;
        // The shape of a colour-keyed window is cut from its pixels: it follows every change
        // of them that cuts it otherwise (painting happens after the window was shown and
        // shaped).
        std::optional<Region> shape;
        bool reshaped = false;
        bool finishedOnly = false;  // a colour-keyed window that paints
        std::uint64_t shapeGeneration = 0;
        if (auto window = LookupWindow(hwnd)) {
            std::lock_guard guard(WindowLock());
            WindowState& state = StateOf(*window);
            if (KeyedByColour(*window, state)) {
                shape = ShapeOf(hwnd, *window, state, area, reshaped);
                if (reshaped) shapeGeneration = ++m_shapeGeneration;
                finishedOnly = state.layered == LayeredMode::Attributes;
            }
        }
        ConnectionLock guard(*this);
        auto found = m_windows.find(hwnd);
        if (found == m_windows.end()) return;
        if (reshaped && Newer(found->second, shapeGeneration)) {
            ApplyShape(found->second, ShapeBounding, shape);
            ApplyShape(found->second, ShapeInput, shape);
            ++m_shapesSent;
        }
        PutPixels(hwnd, found->second, area, finishedOnly);
    }

    void WindowDestroyed(HWND hwnd) override {
        {
            std::lock_guard guard(WindowLock());
            m_shapes.erase(hwnd);
            m_maskShaped.erase(hwnd);
        }
        if (XConnectionLost()) return;
        ConnectionLock guard(*this);
        DropCaption(hwnd);
        auto found = m_windows.find(hwnd);
        if (found == m_windows.end()) return;
        DestroyXWindow(found->second);
        m_windows.erase(found);
        m_alpha.erase(hwnd);
        if (m_focusGiven == hwnd) m_focusGiven = nullptr;
        XFlush(m_display);
    }

    void ActivationChanged(HWND hwnd) override {
        if (XConnectionLost()) return;
        // The window that becomes active while already shown and first of ours (no other
        // change reaches the display) takes the keyboard back, as after another program
        // had it.
        ConnectionLock guard(*this);
        auto found = m_windows.find(hwnd);
        if (found == m_windows.end() || m_focusGiven == hwnd || m_mapped.count(found->second) == 0 ||
            IsTransient(found->second))
            return;
        GiveFocus(found->second, CurrentTime);
        m_focusGiven = hwnd;
        // Over other programs' windows again, in our own order.
        if (!m_stacked.empty()) {
            XRaiseWindow(m_display, m_stacked.front());
            StackInOrder(m_stacked);
        }
        XFlush(m_display);
    }

    void TitleChanged(HWND hwnd) override {
        if (XConnectionLost()) return;
        const std::string title = TitleOf(hwnd);
        {
            ConnectionLock guard(*this);
            auto found = m_windows.find(hwnd);
            if (found == m_windows.end()) return;
            SetTitle(found->second, title);
            XFlush(m_display);
            auto caption = m_captions.find(hwnd);
            if (caption == m_captions.end()) return;
            caption->second.title = Utf8ToWide(title);
        }
        DrawCaption(hwnd);
    }

    void IconChanged(HWND hwnd) override {
        const auto icon = IconOf(hwnd);
        ConnectionLock guard(*this);
        auto found = m_windows.find(hwnd);
        if (found == m_windows.end() || m_mapped.count(found->second) == 0 || IsTransient(found->second)) return;
        SetIcon(found->second, icon);
        XFlush(m_display);
    }

    void CursorChanged(HCURSOR cursor) override {
        if (XConnectionLost()) return;
        ConnectionLock guard(*this);
        m_cursor = CursorOf(cursor);
        for (const auto& [hwnd, xwindow] : m_windows) XDefineCursor(m_display, xwindow, m_cursor);
        XFlush(m_display);
    }

    void Bell() override {
        ConnectionLock guard(*this);
        XBell(m_display, 0);
        XFlush(m_display);
    }

    void ClipboardPublished(const std::optional<std::wstring>& text) override {
        ConnectionLock guard(*this);
        m_clipboard->Publish(text ? std::optional<std::string>(WideToUtf8(*text)) : std::nullopt);
    }

    std::optional<std::wstring> ForeignClipboardText() override {
        // Read over the clipboard's own connection, without the lock: the pump must stay
        // free to answer if this process takes the selection meanwhile.
        auto text = m_clipboard->ReadForeign(std::chrono::milliseconds(kClipboardTimeoutMs));
        if (!text) return std::nullopt;
        return Utf8ToWide(*text);
    }

    void CaptureChanged(HWND hwnd) override {
        if (XConnectionLost()) return;
        ConnectionLock guard(*this);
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
        ConnectionLock guard(*this);
        XSync(m_display, False);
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

    WindowGrab GrabWindow(HWND hwnd) override {
        ConnectionLock guard(*this);
        return GrabX11Window(m_display, hwnd, [this](HWND top) -> unsigned long {
            auto found = m_windows.find(top);
            return found == m_windows.end() ? 0 : found->second;
        });
    }

    WindowPointer PointerOver(HWND hwnd) override {
        ConnectionLock guard(*this);
        return QueryX11Pointer(m_display, hwnd, [this](HWND top) -> unsigned long {
            auto found = m_windows.find(top);
            return found == m_windows.end() ? 0 : found->second;
        });
    }

private:
    struct Atoms {
        Atoms() = default;
        explicit Atoms(::Display* d)
            : protocols(XInternAtom(d, "WM_PROTOCOLS", False)),
              deleteWindow(XInternAtom(d, "WM_DELETE_WINDOW", False)),
              motifHints(XInternAtom(d, "_MOTIF_WM_HINTS", False)),
              name(XInternAtom(d, "_NET_WM_NAME", False)),
              utf8(XInternAtom(d, "UTF8_STRING", False)),
              pid(XInternAtom(d, "_NET_WM_PID", False)),
              type(XInternAtom(d, "_NET_WM_WINDOW_TYPE", False)),
              typeNormal(XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False)),
              typeDialog(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)),
              typeUtility(XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False)),
              state(XInternAtom(d, "_NET_WM_STATE", False)),
              skipTaskbar(XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False)),
              skipPager(XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)),
              above(XInternAtom(d, "_NET_WM_STATE_ABOVE", False)),
              userTime(XInternAtom(d, "_NET_WM_USER_TIME", False)),
              stacking(XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False)),
              icon(XInternAtom(d, "_NET_WM_ICON", False)),
              supportingCheck(XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False)),
              managerSelection(XInternAtom(d, ("WM_S" + std::to_string(DefaultScreen(d))).c_str(), False)) {}
        Atom protocols = 0, deleteWindow = 0, motifHints = 0, name = 0, utf8 = 0, pid = 0, type = 0, typeNormal = 0,
             typeDialog = 0, typeUtility = 0, state = 0, skipTaskbar = 0, skipPager = 0, above = 0, userTime = 0,
             stacking = 0, icon = 0, supportingCheck = 0, managerSelection = 0;
    };

    // How a top-level window is shown to the window manager. Transient popups are tool
    // windows that are topmost and never activate (menus, tooltips, drop-down lists).
    struct Manage {
        bool transient = false;  // a popup that never activates: override-redirect, unmanaged
        bool tool = false;       // WS_EX_TOOLWINDOW: off the taskbar and pager
        bool topmost = false;    // WS_EX_TOPMOST
        bool noActivate = false;  // WS_EX_NOACTIVATE: the window manager never gives it the keyboard
        bool caption = false;     // WS_CAPTION, not skinned: the window manager decorates it
        bool closeBox = false;    // WS_SYSMENU: with a close box
        bool sizable = false;     // WS_THICKFRAME
        HWND owner = nullptr;
        std::string title;
        std::shared_ptr<const Surface> icon;  // for _NET_WM_ICON; null: none
    };

    static std::string TitleOf(HWND hwnd) {
        const auto length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        const int got = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(std::max(got, 0)));
        return WideToUtf8(text);
    }

    // Called without the connection lock (it asks the window layer).
    static Manage ManageOf(HWND hwnd) {
        Manage manage;
        const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        manage.tool = (ex & WS_EX_TOOLWINDOW) != 0;
        manage.topmost = (ex & WS_EX_TOPMOST) != 0;
        manage.noActivate = (ex & WS_EX_NOACTIVATE) != 0;
        manage.transient = manage.tool && manage.noActivate && manage.topmost;
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        // A skinned window (layered, or shaped: see WindowChanged) draws its own frame.
        manage.caption = !manage.transient && (style & WS_CAPTION) == WS_CAPTION && (ex & WS_EX_LAYERED) == 0;
        manage.closeBox = (style & WS_SYSMENU) != 0;
        manage.sizable = (style & WS_THICKFRAME) != 0;
        manage.owner = GetWindow(hwnd, GW_OWNER);
        manage.title = TitleOf(hwnd);
        manage.icon = IconOf(hwnd);
        return manage;
    }

    // The picture of the window's icon: its own (WM_SETICON, the big one first), else its
    // class's, else its owner's in turn; null when none of them has one.
    static std::shared_ptr<const Surface> IconOf(HWND hwnd) {
        for (HWND at = hwnd; at != nullptr; at = GetWindow(at, GW_OWNER)) {
            auto window = LookupWindow(at);
            if (!window) break;
            HICON icon = nullptr;
            {
                std::lock_guard guard(WindowLock());
                const HICON* own = StateOf(*window).icons;
                icon = own[1] != nullptr ? own[1] : own[0];
            }
            if (icon == nullptr && window->Class())
                icon = window->Class()->icon != nullptr ? window->Class()->icon : window->Class()->smallIcon;
            if (auto picture = IconPicture(icon)) return picture;
        }
        return nullptr;
    }

    // _NET_WM_ICON: width, height, then the rows of straight (not premultiplied) ARGB pixels.
    void SetIcon(::Window xwindow, const std::shared_ptr<const Surface>& icon) {
        if (!icon) {
            XDeleteProperty(m_display, xwindow, m_atoms.icon);
            return;
        }
        std::vector<unsigned long> data;
        data.reserve(2 + static_cast<std::size_t>(icon->Width()) * static_cast<std::size_t>(icon->Height()));
        data.push_back(static_cast<unsigned long>(icon->Width()));
        data.push_back(static_cast<unsigned long>(icon->Height()));
        for (int y = 0; y < icon->Height(); ++y) {
            for (int x = 0; x < icon->Width(); ++x) {
                const std::uint32_t p = icon->Get(x, y);
                const unsigned alpha = p >> 24;
                std::uint32_t straight = 0;
                if (alpha != 0) {
                    straight = alpha << 24;
                    for (int shift = 0; shift < 24; shift += 8)
                        straight |= std::min(255u, (((p >> shift) & 0xFFu) * 255u + alpha / 2) / alpha) << shift;
                }
                data.push_back(straight);
            }
        }
        XChangeProperty(m_display, xwindow, m_atoms.icon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    }

    void SetTitle(::Window xwindow, const std::string& title) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
        XChangeProperty(m_display, xwindow, m_atoms.name, m_atoms.utf8, 8, PropModeReplace, bytes,
                        static_cast<int>(title.size()));
        // WM_NAME in the same bytes: the window managers of today read it as UTF-8 as well.
        XChangeProperty(m_display, xwindow, XA_WM_NAME, m_atoms.utf8, 8, PropModeReplace, bytes,
                        static_cast<int>(title.size()));
    }

    // The properties a window manager reads, set before the window maps; an unmanaged
    // popup only gets override-redirect.
    // A window that the system places says nothing of its place: the window manager chooses it.
    void SetManagerProperties(::Window xwindow, const RECT& rect, const Manage& manage, bool active,
                              bool placedBySystem) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = manage.transient ? True : False;
        XChangeWindowAttributes(m_display, xwindow, CWOverrideRedirect, &attributes);
        m_transient[xwindow] = manage.transient;
        // Every window of ours says whose it is, popups too: tools and tests tell our menus
        // and tooltips from other programs' by it.
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(m_display, xwindow, m_atoms.pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        if (manage.transient) return;
        SetTitle(xwindow, manage.title);
        SetIcon(xwindow, manage.icon);
        // WM_CLASS: the program's name and the system's class, the same for every window of ours
        // (window managers and docks group the windows of one program by it).
        std::string program = program_invocation_short_name != nullptr ? program_invocation_short_name : "dezodu";
        std::string className = "Dezodu";
        XClassHint classHint{program.data(), className.data()};
        XSetClassHint(m_display, xwindow, &classHint);
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) {
            XChangeProperty(m_display, xwindow, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
        }
        Atom deleteWindow = m_atoms.deleteWindow;
        XSetWMProtocols(m_display, xwindow, &deleteWindow, 1);
        // flags: decorations; functions, decorations, input mode, status: none. A captioned
        // window gets the window manager's border and title bar (moves by it), a close box
        // with a system menu, sizing with a sizing frame.
        unsigned long motif[5] = {2, 0, 0, 0, 0};
        if (manage.caption) {
            constexpr unsigned long kFunctionResize = 2, kFunctionMove = 4, kFunctionClose = 32;
            constexpr unsigned long kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16;
            motif[0] = 1 | 2;
            motif[1] = kFunctionMove | (manage.closeBox ? kFunctionClose : 0) | (manage.sizable ? kFunctionResize : 0);
            motif[2] = kDecorBorder | kDecorTitle | (manage.closeBox ? kDecorMenu : 0) | (manage.sizable ? kDecorResize : 0);
            m_decorated.insert(xwindow);
        } else {
            m_decorated.erase(xwindow);
        }
        XChangeProperty(m_display, xwindow, m_atoms.motifHints, m_atoms.motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = manage.noActivate ? False : True;
        hints.initial_state = NormalState;
        XSetWMHints(m_display, xwindow, &hints);
        XSizeHints size{};
        size.flags = USSize | PSize | (placedBySystem ? 0 : USPosition | PPosition);
        size.x = rect.left;
        size.y = rect.top;
        size.width = std::max<LONG>(1, rect.right - rect.left);
        size.height = std::max<LONG>(1, rect.bottom - rect.top);
        if (manage.caption) {
            // The window stays where it is asked to be; the window manager's frame goes around it.
            size.flags |= PWinGravity;
            size.win_gravity = StaticGravity;
            if (!manage.sizable) {
                size.flags |= PMinSize | PMaxSize;
                size.min_width = size.max_width = size.width;
                size.min_height = size.max_height = size.height;
            }
        }
        XSetWMNormalHints(m_display, xwindow, &size);
        ::Window ownerWindow = 0;
        if (manage.owner != nullptr) {
            auto owner = m_windows.find(TopOf(manage.owner));
            if (owner != m_windows.end()) ownerWindow = owner->second;
        }
        if (ownerWindow != 0)
            XSetTransientForHint(m_display, xwindow, ownerWindow);
        else
            XDeleteProperty(m_display, xwindow, XA_WM_TRANSIENT_FOR);
        const Atom type = manage.tool ? m_atoms.typeUtility : manage.owner != nullptr ? m_atoms.typeDialog
                                                                                       : m_atoms.typeNormal;
        XChangeProperty(m_display, xwindow, m_atoms.type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        std::vector<Atom> states;
        if (manage.tool) {
            states.push_back(m_atoms.skipTaskbar);
            states.push_back(m_atoms.skipPager);
        }
        if (manage.topmost) states.push_back(m_atoms.above);
        XChangeProperty(m_display, xwindow, m_atoms.state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
        // A window shown without activation asks the window manager not to focus it.
        if (active) {
            XDeleteProperty(m_display, xwindow, m_atoms.userTime);
        } else {
            const unsigned long never = 0;
            XChangeProperty(m_display, xwindow, m_atoms.userTime, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&never), 1);
        }
    }

    // Whether a window manager redirects the mapping of top-level windows.
    bool Redirected() {
        XWindowAttributes root{};
        return XGetWindowAttributes(m_display, m_root, &root) != 0 &&
               (root.all_event_masks & SubstructureRedirectMask) != 0;
    }

    bool IsTransient(::Window xwindow) const {
        auto found = m_transient.find(xwindow);
        return found != m_transient.end() && found->second;
    }

    // X focus for a window of ours; under a window manager it waits until the window is
    // viewable (focusing a window that is not is an error).
    void GiveFocus(::Window xwindow, Time time) {
        if (m_redirected && m_viewable.count(xwindow) == 0) {
            m_focusPending = xwindow;
            return;
        }
        m_focusPending = 0;
        m_focusRequest = NextRequest(m_display);
        XSetInputFocus(m_display, xwindow, RevertToParent, time);
    }

    // A window of ours mapped or got its first exposure: the focus waiting for it is given.
    void MaybeViewable(::Window xwindow) {
        if (m_focusPending != xwindow) return;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, xwindow, &attributes) == 0 || attributes.map_state != IsViewable) return;
        m_viewable.insert(xwindow);
        GiveFocus(xwindow, CurrentTime);
        XFlush(m_display);
    }

    // Our managed windows stacked as `order` (top first) says, asked only when that
    // changes: the top one is raised when it is another window than before, the others
    // go directly below it in turn. Transient popups are raised whenever they change.
    void Restack(const std::vector<HWND>& order) {
        std::vector<::Window> stack;
        for (HWND hwnd : order) {
            auto found = m_windows.find(hwnd);
            if (found == m_windows.end() || m_mapped.count(found->second) == 0) continue;
            if (IsTransient(found->second)) {
                XRaiseWindow(m_display, found->second);
                continue;
            }
            // Our own caption bar lies directly over its window.
            auto caption = m_captions.find(hwnd);
            if (caption != m_captions.end() && caption->second.shown) stack.push_back(caption->second.bar);
            stack.push_back(found->second);
        }
        if (stack == m_stacked) return;
        if (!stack.empty() && (m_stacked.empty() || m_stacked.front() != stack.front()))
            XRaiseWindow(m_display, stack.front());
        StackInOrder(stack);
        m_stacked = stack;
    }

    // Each window of `stack` (top first) directly below the one before it. Asked as a
    // managed window must: a window whose sibling is not its sibling in the X tree (the
    // window manager reparented one of them) asks the window manager instead.
    void StackInOrder(const std::vector<::Window>& stack) {
        const int screen = DefaultScreen(m_display);
        for (std::size_t i = 1; i < stack.size(); ++i) {
            XWindowChanges changes{};
            changes.sibling = stack[i - 1];
            changes.stack_mode = Below;
            XReconfigureWMWindow(m_display, stack[i], screen, CWSibling | CWStackMode, &changes);
        }
    }

    // The window manager restacked windows (a click raises the window clicked): where it
    // changed the order of our own windows among themselves, ours is asked again.
    void KeepOurOrder() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_root, m_atoms.stacking, 0, 65536, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) != Success)
            return;
        std::vector<::Window> seen;  // ours, top first
        if (data != nullptr && format == 32) {
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = count; i-- > 0;)
                if (std::find(m_stacked.begin(), m_stacked.end(), windows[i]) != m_stacked.end())
                    seen.push_back(windows[i]);
        }
        if (data != nullptr) XFree(data);
        if (seen.size() != m_stacked.size() || seen == m_stacked) return;
        if (seen.front() != m_stacked.front()) XRaiseWindow(m_display, m_stacked.front());
        StackInOrder(m_stacked);
        XFlush(m_display);
    }

    // A decorated window that the window manager moved or resized (the user dragged its
    // title bar or frame): its new place on the screen, when it is not where we put it.
    // The same for a window the system places, whose place is the window manager's until the
    // program moves it.
    std::optional<std::pair<HWND, RECT>> ManagerPlaced(const XConfigureEvent& configure) {
        const ::Window xwindow = configure.window;
        if (m_decorated.count(xwindow) == 0 && m_placedBySystem.count(xwindow) == 0) return std::nullopt;
        auto handle = m_handles.find(xwindow);
        if (handle == m_handles.end()) return std::nullopt;
        int x = configure.x, y = configure.y;
        if (configure.send_event == False) {
            // Real events come relative to the window manager's frame.
            ::Window child = 0;
            if (XTranslateCoordinates(m_display, xwindow, m_root, 0, 0, &x, &y, &child) == False) return std::nullopt;
        }
        RECT now{x, y, x + configure.width, y + configure.height};
        auto placed = m_placed.find(xwindow);
        if (m_decorated.count(xwindow) == 0 && placed != m_placed.end()) {
            // Without a frame to size it by, only the place is the window manager's: a size in
            // an event may be one the program has changed since.
            now.right = x + (placed->second.right - placed->second.left);
            now.bottom = y + (placed->second.bottom - placed->second.top);
        }
        if (placed != m_placed.end() && EqualRect(&placed->second, &now)) return std::nullopt;
        m_placed[xwindow] = now;
        return std::make_pair(handle->second, now);
    }

    // A window the system places has its place once the window manager maps it: where it
    // shows, when that is not where it was made.
    std::optional<std::pair<HWND, RECT>> PlacedOnMap(::Window xwindow) {
        if (m_placedBySystem.count(xwindow) == 0) return std::nullopt;
        auto handle = m_handles.find(xwindow);
        if (handle == m_handles.end()) return std::nullopt;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, xwindow, &attributes) == 0) return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        if (XTranslateCoordinates(m_display, xwindow, m_root, 0, 0, &x, &y, &child) == False) return std::nullopt;
        RECT now{x, y, x + attributes.width, y + attributes.height};
        auto placed = m_placed.find(xwindow);
        if (placed != m_placed.end()) {  // the size stays the program's
            now.right = x + (placed->second.right - placed->second.left);
            now.bottom = y + (placed->second.bottom - placed->second.top);
        }
        if (placed != m_placed.end() && EqualRect(&placed->second, &now)) return std::nullopt;
        m_placed[xwindow] = now;
        return std::make_pair(handle->second, now);
    }

    // Whether a window manager runs: one owns the WM_S<screen> selection, or the window
    // that _NET_SUPPORTING_WM_CHECK names on the root names itself in turn.
    bool ManagerRuns() {
        if (XGetSelectionOwner(m_display, m_atoms.managerSelection) != None) return true;
        auto checkOf = [this](::Window window) -> ::Window {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            ::Window named = 0;
            if (XGetWindowProperty(m_display, window, m_atoms.supportingCheck, 0, 1, False, XA_WINDOW, &type, &format,
                                   &count, &after, &data) == Success &&
                data != nullptr && format == 32 && count == 1)
                named = static_cast<::Window>(*reinterpret_cast<const unsigned long*>(data));
            if (data != nullptr) XFree(data);
            return named;
        };
        const ::Window check = checkOf(m_root);
        if (check == 0) return false;
        ::Window named = 0;  // a stale check window (its manager ended) is an error to read
        return X11RequestsSucceed(m_display, [&] { named = checkOf(check); }) && named == check;
    }

    // A window manager started or ended (it names itself on the root window, or takes the
    // name away): the captioned windows get our caption bar, or lose it to its title bar.
    void ManagerChanged() {
        std::vector<HWND> windows;
        {
            ConnectionLock guard(*this);
            m_redirected = Redirected();
            const bool runs = m_redirected || ManagerRuns();
            if (runs == m_managerRuns) return;
            m_managerRuns = runs;
            for (const auto& [hwnd, xwindow] : m_windows) windows.push_back(hwnd);
        }
        for (HWND hwnd : windows) WindowChanged(hwnd);
    }

    // Shows, places or drops the caption bar that the display draws itself over `hwnd`
    // (`own`: the window is shown, captioned, and no window manager decorates it). True
    // when the bar is to be drawn again. Connection lock held.
    bool PlaceCaption(HWND hwnd, const RECT& rect, bool own, const Manage& manage) {
        auto found = m_captions.find(hwnd);
        if (!own) {
            if (found != m_captions.end() && found->second.shown) {
                XUnmapWindow(m_display, found->second.bar);
                found->second.shown = false;
            }
            return false;
        }
        const int width = std::max<int>(1, rect.right - rect.left);
        if (found == m_captions.end()) {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixel = 0;
            attributes.cursor = m_cursor;
            const ::Window bar = XCreateWindow(m_display, m_root, rect.left, rect.top - CaptionBar::kHeight,
                                               static_cast<unsigned>(width), CaptionBar::kHeight, 0, CopyFromParent,
                                               InputOutput, CopyFromParent,
                                               CWOverrideRedirect | CWBackPixel | CWCursor, &attributes);
            XSelectInput(m_display, bar,
                         ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask);
            const unsigned long pid = static_cast<unsigned long>(getpid());
            XChangeProperty(m_display, bar, m_atoms.pid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            found = m_captions.emplace(hwnd, OwnCaption{}).first;
            found->second.bar = bar;
            found->second.width = width;
            m_captionBars[bar] = hwnd;
        }
        OwnCaption& caption = found->second;
        const std::wstring title = Utf8ToWide(manage.title);
        const bool redraw = caption.width != width || caption.title != title || caption.closeBox != manage.closeBox ||
                            caption.picture == nullptr;
        caption.width = width;
        caption.title = title;
        caption.closeBox = manage.closeBox;
        XMoveResizeWindow(m_display, caption.bar, rect.left, rect.top - CaptionBar::kHeight,
                          static_cast<unsigned>(width), CaptionBar::kHeight);
        XMapWindow(m_display, caption.bar);
        caption.shown = true;
        return redraw;
    }

    // Draws the caption bar of `hwnd` as it stands and puts it on the screen.
    void DrawCaption(HWND hwnd) {
        int width = 0;
        std::wstring title;
        bool closeBox = false;
        CloseBoxState box = CloseBoxState::Normal;
        {
            ConnectionLock guard(*this);
            auto found = m_captions.find(hwnd);
            if (found == m_captions.end()) return;
            width = found->second.width;
            title = found->second.title;
            closeBox = found->second.closeBox;
            box = found->second.box;
        }
        // Drawn without taking the lock here (the pump may go on while text is laid out).
        auto picture = CaptionBar::Draw(width, title, closeBox, box);
        if (!picture) return;
        ConnectionLock guard(*this);
        auto found = m_captions.find(hwnd);
        if (found == m_captions.end() || found->second.width != width) return;
        found->second.picture = picture;
        m_presenter->Put(found->second.bar, nullptr, *picture, {RECT{0, 0, width, CaptionBar::kHeight}});
        XFlush(m_display);
    }

    // The window is gone: so is its caption bar. Connection lock held.
    void DropCaption(HWND hwnd) {
        auto found = m_captions.find(hwnd);
        if (found == m_captions.end()) return;
        m_presenter->Forget(found->second.bar);
        m_captionBars.erase(found->second.bar);
        std::erase(m_stacked, found->second.bar);
        XDestroyWindow(m_display, found->second.bar);
        m_captions.erase(found);
    }

    // Pointer input on the caption bar of `hwnd`: a press on the title activates the window
    // and drags it, a click on the close box closes it (WM_CLOSE, as the window manager's
    // would); the box shows the pointer over it and the press. A disabled window (held by
    // its modal dialog) is neither moved nor closed: the press activates the dialog.
    void CaptionInput(HWND hwnd, const XEvent& event) {
        if (event.type == Expose) {
            if (event.xexpose.count == 0) DrawCaption(hwnd);
            return;
        }
        const bool enabled = IsWindowEnabled(hwnd) != FALSE;
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        bool redraw = false;
        bool close = false;
        bool activate = false;
        std::optional<POINT> moveTo;
        {
            ConnectionLock guard(*this);
            auto found = m_captions.find(hwnd);
            if (found == m_captions.end()) return;
            OwnCaption& caption = found->second;
            const RECT boxRect = CaptionBar::CloseBox(caption.width);
            auto overBox = [&](int x, int y) { return caption.closeBox && PtInRect(&boxRect, POINT{x, y}) != FALSE; };
            CloseBoxState box = caption.box;
            switch (event.type) {
                case ButtonPress:
                    if (event.xbutton.button != 1) break;
                    activate = true;
                    if (!enabled) break;
                    if (overBox(event.xbutton.x, event.xbutton.y)) {
                        caption.pressedBox = true;
                        box = CloseBoxState::Pressed;
                    } else {
                        caption.dragging = true;
                        caption.grab = POINT{event.xbutton.x_root, event.xbutton.y_root};
                        caption.origin = POINT{rect.left, rect.top};
                    }
                    break;
                case MotionNotify:
                    if (caption.dragging) {
                        moveTo = POINT{caption.origin.x + event.xmotion.x_root - caption.grab.x,
                                       caption.origin.y + event.xmotion.y_root - caption.grab.y};
                    } else {
                        const bool over = overBox(event.xmotion.x, event.xmotion.y);
                        box = caption.pressedBox ? (over ? CloseBoxState::Pressed : CloseBoxState::Normal)
                              : over             ? CloseBoxState::Hot
                                                 : CloseBoxState::Normal;
                    }
                    break;
                case ButtonRelease:
                    if (event.xbutton.button != 1) break;
                    if (caption.pressedBox && enabled) close = overBox(event.xbutton.x, event.xbutton.y);
                    caption.pressedBox = false;
                    caption.dragging = false;
                    box = overBox(event.xbutton.x, event.xbutton.y) ? CloseBoxState::Hot : CloseBoxState::Normal;
                    break;
                case LeaveNotify:
                    if (!caption.pressedBox) box = CloseBoxState::Normal;
                    break;
                default: break;
            }
            redraw = box != caption.box;
            caption.box = box;
        }
        if (activate) {
            HWND target = ActivationTarget(hwnd);
            if (target != nullptr) {
                SetWindowPos(target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                if (GetActiveWindow() != target || !ProcessActive()) SetActiveWindow(target);
            }
        }
        if (moveTo && (moveTo->x != rect.left || moveTo->y != rect.top))
            SetWindowPos(hwnd, nullptr, moveTo->x, moveTo->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (redraw) DrawCaption(hwnd);
        if (close) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }

    static HWND TopOf(HWND hwnd) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        return top != nullptr ? top : hwnd;
    }

    // The bounding and input shape: the window region, cut by the key colour where the
    // window is colour-keyed.
    static bool KeyedByColour(WindowRecord& window, WindowState& state) {
        const bool layered = (window.exStyle.load() & WS_EX_LAYERED) != 0;
        const bool perPixel = layered && state.layered == LayeredMode::Update && state.perPixelAlpha;
        return layered && !perPixel && state.layered != LayeredMode::Off &&
               (state.layeredFlags & LWA_COLORKEY) != 0;  // ULW_COLORKEY has the same value
    }

    // The window's shape after its pixels changed within `area` (null: anywhere); `changed`
    // tells whether its solid pixels are other than before (always true for a window cut by
    // its region only). Window lock held.
    std::optional<Region> ShapeOf(HWND hwnd, WindowRecord& window, WindowState& state, const Region* area,
                                  bool& changed) {
        changed = true;
        std::optional<Region> shape = state.region;
        const bool layered = (window.exStyle.load() & WS_EX_LAYERED) != 0;
        const bool perPixel = layered && state.layered == LayeredMode::Update && state.perPixelAlpha;
        const bool keyed = KeyedByColour(window, state);
        if ((!keyed && !perPixel) || !state.surface) {
            m_shapes.erase(hwnd);
            m_maskShaped.erase(hwnd);
            return shape;
        }
        if (keyed && state.layered == LayeredMode::Attributes) {
            // A window that paints shows as its last finished paint left it.
            if (const Region* solid = FinishedMask(window)) {
                m_shapes.erase(hwnd);
                auto [sent, fresh] = m_maskShaped.try_emplace(hwnd, state.finishedMaskChanges);
                changed = fresh || sent->second != state.finishedMaskChanges;
                sent->second = state.finishedMaskChanges;
                return shape ? Region::Combine(*shape, *solid, RGN_AND) : *solid;
            }
        }
        m_maskShaped.erase(hwnd);
        const std::uint32_t key = ((state.key & 0xFF) << 16) | (state.key & 0xFF00) | ((state.key >> 16) & 0xFF);
        KeyedShape& cut = m_shapes[hwnd];
        const std::uint64_t read = cut.ScannedPixels();
        const Region& solid = cut.Update(state.surface, key, perPixel, area, changed);
        m_shapePixelsRead += cut.ScannedPixels() - read;
        return shape ? Region::Combine(*shape, solid, RGN_AND) : solid;
    }

    // Whether a shape computed as `generation` is newer than the one the window has (shapes
    // are computed under the window lock but sent under the connection's, so a paint on
    // another thread may overtake). Connection lock held.
    bool Newer(::Window xwindow, std::uint64_t generation) {
        std::uint64_t& sent = m_shapedAt[xwindow];
        if (generation <= sent) return false;
        sent = generation;
        return true;
    }

    void ApplyShape(::Window xwindow, int kind, const std::optional<Region>& shape) {
        if (!shape) {
            XShapeCombineMask(m_display, xwindow, kind, 0, 0, None, ShapeSet);
            return;
        }
        std::vector<XRectangle> rects;
        for (const RECT& r : shape->Rects())
            rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                       static_cast<unsigned short>(r.right - r.left),
                                       static_cast<unsigned short>(r.bottom - r.top)});
        XShapeCombineRectangles(m_display, xwindow, kind, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                                Unsorted);
    }

    // The window's X window, made with the ARGB visual or the default one as asked (and
    // made anew when that changes).
    ::Window XWindowOf(HWND hwnd, const RECT& rect, bool argb) {
        auto found = m_windows.find(hwnd);
        if (found != m_windows.end()) {
            if ((m_argb.count(found->second) != 0) == argb) return found->second;
            DestroyXWindow(found->second);
            m_windows.erase(found);
        }
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.cursor = m_cursor;
        unsigned long mask = CWBackPixel | CWBorderPixel | CWCursor;
        int depth = CopyFromParent;
        Visual* visual = CopyFromParent;
        Colormap colormap = 0;
        if (argb) {
            depth = 32;
            visual = m_argbVisual;
            colormap = XCreateColormap(m_display, m_root, m_argbVisual, AllocNone);
            attributes.colormap = colormap;
            mask |= CWColormap;
        }
        const ::Window xwindow =
            XCreateWindow(m_display, m_root, rect.left, rect.top, std::max<LONG>(1, rect.right - rect.left),
                          std::max<LONG>(1, rect.bottom - rect.top), 0, depth, InputOutput, visual, mask, &attributes);
        m_keyboard->Attach(xwindow, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                        KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
        if (argb) {
            m_argb.insert(xwindow);
            m_colormaps[xwindow] = colormap;
        }
        m_windows[hwnd] = xwindow;
        m_handles[xwindow] = hwnd;
        return xwindow;
    }

    void DestroyXWindow(::Window xwindow) {
        m_keyboard->Detach(xwindow);
        m_presenter->Forget(xwindow);
        m_placed.erase(xwindow);
        m_placedBySystem.erase(xwindow);
        m_decorated.erase(xwindow);
        m_shapedAt.erase(xwindow);
        XDestroyWindow(m_display, xwindow);
        m_handles.erase(xwindow);
        m_mapped.erase(xwindow);
        m_viewable.erase(xwindow);
        m_transient.erase(xwindow);
        std::erase(m_stacked, xwindow);
        if (m_focusPending == xwindow) m_focusPending = 0;
        m_argb.erase(xwindow);
        auto colormap = m_colormaps.find(xwindow);
        if (colormap != m_colormaps.end()) {
            XFreeColormap(m_display, colormap->second);
            m_colormaps.erase(colormap);
        }
    }

    // The X font cursor of a system cursor; null hides the cursor.
    Cursor CursorOf(HCURSOR cursor) {
        const auto id = reinterpret_cast<ULONG_PTR>(cursor);
        unsigned shape = XC_left_ptr;
        switch (id) {
            case 0: shape = kHiddenCursor; break;
            case 32513: shape = XC_xterm; break;
            case 32514: shape = XC_watch; break;
            case 32515: shape = XC_crosshair; break;
            case 32516: shape = XC_sb_up_arrow; break;
            case 32642: shape = XC_bottom_right_corner; break;
            case 32643: shape = XC_bottom_left_corner; break;
            case 32644: shape = XC_sb_h_double_arrow; break;
            case 32645: shape = XC_sb_v_double_arrow; break;
            case 32646: shape = XC_fleur; break;
            case 32648: shape = XC_X_cursor; break;
            case 32649: shape = XC_hand2; break;
            case 32650: shape = XC_watch; break;
            case 32651: shape = XC_question_arrow; break;
            default: shape = XC_left_ptr; break;
        }
        auto found = m_cursors.find(shape);
        if (found != m_cursors.end()) return found->second;
        Cursor made = 0;
        if (shape == kHiddenCursor) {
            static const char empty[1] = {0};
            Pixmap blank = XCreateBitmapFromData(m_display, m_root, empty, 1, 1);
            XColor black{};
            made = XCreatePixmapCursor(m_display, blank, blank, &black, &black, 0, 0);
            XFreePixmap(m_display, blank);
        } else {
            made = XCreateFontCursor(m_display, shape);
        }
        m_cursors[shape] = made;
        return made;
    }

    // The window's pixels within `area` (null: all of them) into its X window. An ARGB
    // window takes its premultiplied pixels, scaled by a constant alpha. `finishedOnly` (a
    // colour-keyed window that paints): the parts that a paint pending or under way will draw
    // over are left out, and the rest is read under the window lock, so a paint that begins
    // meanwhile (on another thread) cannot show half done; the rectangles go as they are.
    void PutPixels(HWND hwnd, ::Window xwindow, const Region* area = nullptr, bool finishedOnly = false) {
        auto window = LookupWindow(hwnd);
        if (!window) return;
        std::shared_ptr<Surface> pixels;
        std::unique_lock<std::recursive_mutex> painting(WindowLock());
        pixels = SurfaceOf(*window);
        if (!finishedOnly) painting.unlock();
        if (!pixels) return;
        const bool argb = m_argb.count(xwindow) != 0;
        auto alpha = m_alpha.find(hwnd);
        const unsigned factor = argb && alpha != m_alpha.end() ? alpha->second : 255;
        const Region whole(RECT{0, 0, pixels->Width(), pixels->Height()});
        std::vector<RECT> rects;
        if (finishedOnly)
            rects = Region::Combine(area != nullptr ? *area : whole, UnfinishedArea(window), RGN_DIFF).Rects();
        else
            rects = area != nullptr ? area->Rects() : whole.Rects();
        m_presenter->Put(xwindow, argb ? m_argbVisual : nullptr, *pixels, rects, factor, finishedOnly);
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

    // Reads every pending event and turns it into input for the windows; then, when the
    // focus left one of our windows, looks where it went.
    //
    // One reader at a time, for both sources (the connection and the wake eventfd), and
    // never a nested one: an event is taken from the queue under the connection's lock but
    // handled after it (the handling sends messages, and a thread waiting for a sent
    // message runs these sources again), so a second reader would handle a later event
    // before the first reader has handled the earlier one: a button release before its
    // press, leaving the pressed window holding the mouse capture and the next click
    // (and the keys typed after it) going to that window. A reader that finds another
    // one at work leaves the events to it and asks it to look again before it stops.
    void Pump() {
        m_pumpAgain = true;
        while (m_pumpAgain.load()) {
            if (m_pumping.exchange(true)) return;
            m_pumpAgain = false;
            PumpEvents();
            if (m_checkFocus.exchange(false)) CheckFocusLeft();
            m_pumping = false;
        }
    }

    // Focus changes that move the activation: not those of grabs beginning, nor those
    // within one window.
    static bool MovesActivation(const XFocusChangeEvent& focus) {
        if (focus.detail == NotifyInferior || focus.detail == NotifyPointer || focus.detail == NotifyPointerRoot ||
            focus.detail == NotifyDetailNone)
            return false;
        if (focus.type == FocusIn) return focus.mode != NotifyGrab;
        return focus.mode == NotifyNormal || focus.mode == NotifyWhileGrabbed;
    }

    // Whether a focus change happened before our last focus request reached the server: the
    // focus has moved on since (to the window we asked for), and activating the window of
    // that late report would take the activation back from it, and then the keyboard.
    bool Overtaken(const XFocusChangeEvent& focus) {
        ConnectionLock guard(*this);
        return focus.serial < m_focusRequest;
    }

    // The X focus came to one of our windows from outside (the window manager, a click):
    // that window becomes the active one.
    void FocusArrived(::Window xwindow) {
        HWND hwnd = nullptr;
        {
            ConnectionLock guard(*this);
            auto found = m_handles.find(xwindow);
            if (found == m_handles.end() || IsTransient(xwindow)) return;
            hwnd = found->second;
            m_focusGiven = hwnd;
        }
        if ((GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0 || !IsWindowVisible(hwnd)) return;
        hwnd = ActivationTarget(hwnd);  // a window that a modal dialog holds gives the dialog the activation
        if (hwnd == nullptr) return;
        if (GetActiveWindow() != hwnd || !ProcessActive()) SetActiveWindow(hwnd);
    }

    // The focus left one of our windows: when it is on no window of ours now (and none is
    // about to get it), another program took the activation.
    void CheckFocusLeft() {
        {
            ConnectionLock guard(*this);
            if (m_focusPending != 0) return;
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            if (m_handles.count(focus) != 0) return;
            m_focusGiven = nullptr;
        }
        ActivationLeftProcess();
    }

    void PumpEvents() {
        for (;;) {
            XEvent event;
            std::vector<KeyInput> typed;
            bool clipboardLost = false;
            std::optional<std::pair<HWND, RECT>> moved;  // by the window manager
            HWND captioned = nullptr;                      // the event is on its caption bar
            bool managerChanged = false;                   // a window manager started or ended
            {
                std::lock_guard guard(m_lock);
                if (XConnectionLost() || XPending(m_display) == 0) return;
                XNextEvent(m_display, &event);
                auto bar = m_captionBars.find(event.xany.window);
                if (bar != m_captionBars.end()) captioned = bar->second;
            }
            if (captioned != nullptr) {
                CaptionInput(captioned, event);
                continue;
            }
            {
                std::lock_guard guard(m_lock);
                if (m_keyboard->Filter(event)) continue;  // the input method's
                if (m_clipboard->HandleEvent(event, &clipboardLost) && !clipboardLost) continue;
                switch (event.type) {
                    case KeyPress:
                    case KeyRelease: typed = m_keyboard->Translate(event.xkey); break;
                    case FocusIn: m_keyboard->Focused(event.xfocus.window); break;
                    case FocusOut:
                        m_keyboard->Unfocused(event.xfocus.window);
                        if (MovesActivation(event.xfocus) && m_handles.count(event.xfocus.window) != 0)
                            m_checkFocus = true;
                        break;
                    case MapNotify:
                        MaybeViewable(event.xmap.window);
                        moved = PlacedOnMap(event.xmap.window);
                        break;
                    case PropertyNotify:
                        if (event.xproperty.window == m_root && event.xproperty.atom == m_atoms.stacking)
                            KeepOurOrder();
                        if (event.xproperty.window == m_root && event.xproperty.atom == m_atoms.supportingCheck)
                            managerChanged = true;
                        break;
                    case UnmapNotify: m_viewable.erase(event.xunmap.window); break;
                    case ConfigureNotify: moved = ManagerPlaced(event.xconfigure); break;
                    case MappingNotify:
                        if (event.xmapping.request != MappingPointer) XRefreshKeyboardMapping(&event.xmapping);
                        break;
                    default: break;
                }
            }
            if (clipboardLost) {
                ClipboardTakenByOther();
                continue;
            }
            if (managerChanged) {
                ManagerChanged();
                continue;
            }
            if (moved) {
                const RECT& r = moved->second;
                DisplayPlacing() = true;
                SetWindowPos(moved->first, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                DisplayPlacing() = false;
                continue;
            }
            switch (event.type) {
                case FocusIn:
                    if (MovesActivation(event.xfocus) && !Overtaken(event.xfocus)) FocusArrived(event.xfocus.window);
                    break;
                case ClientMessage:
                    if (event.xclient.message_type == m_atoms.protocols && event.xclient.format == 32 &&
                        static_cast<Atom>(event.xclient.data.l[0]) == m_atoms.deleteWindow) {
                        HWND hwnd = HandleOf(event.xclient.window);
                        if (hwnd != nullptr) PostMessageW(hwnd, WM_CLOSE, 0, 0);
                    }
                    break;
                case Expose:
                    {
                        ConnectionLock guard(*this);
                        MaybeViewable(event.xexpose.window);
                    }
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
                    if (down) TakeFocus(event.xbutton.window, event.xbutton.time);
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
                case KeyRelease:
                    for (const KeyInput& key : typed) DeliverKey(key.message, key.key, key.data);
                    break;
                default: break;
            }
        }
    }

    void WakeForQueuedEvents() {
        // A lost connection may stay locked inside Xlib for every thread but the one that
        // noticed the loss: nothing asks it anything more.
        if (m_wakeFd < 0 || XConnectionLost() || XEventsQueued(m_display, QueuedAlready) == 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
    }

    // A press on a window that may be activated gives it the keyboard.
    void TakeFocus(::Window xwindow, Time time) {
        HWND hwnd = HandleOf(xwindow);
        if (hwnd == nullptr || (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0) return;
        if (!IsWindowEnabled(hwnd)) return;  // its modal dialog takes the activation (DeliverMouse)
        ConnectionLock guard(*this);
        if (IsTransient(xwindow)) return;
        GiveFocus(xwindow, time);
        m_focusGiven = hwnd;
        XFlush(m_display);
    }

    HWND HandleOf(::Window xwindow) {
        ConnectionLock guard(*this);
        auto found = m_handles.find(xwindow);
        return found == m_handles.end() ? nullptr : found->second;
    }

    static constexpr unsigned kHiddenCursor = 0xFFFF;
    static constexpr int kClipboardTimeoutMs = 2000;

    // Set by the constructor, constant after.
    ::Display* m_display;
    SIZE m_size{};
    ::Window m_root = 0;
    Visual* m_argbVisual = nullptr;  // depth 32, or null when the server has none
    Atom m_compositorAtom = 0;
    Atom m_opacityAtom = 0;
    MessageSourceId m_source = 0;
    int m_wakeFd = -1;  // written when events wait in Xlib's queue
    MessageSourceId m_wakeSource = 0;
    // Every field from here on is guarded by m_lock (taken through ConnectionLock), but the
    // atomics and those whose note names another lock; the keyboard, clipboard and presenter
    // objects are made by the constructor and keep locks of their own.
    mutable std::recursive_mutex m_lock;
    std::map<HWND, ::Window> m_windows;
    std::map<::Window, HWND> m_handles;
    std::set<::Window> m_mapped;
    std::set<::Window> m_viewable;             // mapped windows known to be viewable
    std::map<::Window, bool> m_transient;      // override-redirect popups, as last mapped
    std::vector<::Window> m_stacked;           // our managed windows as last stacked, top first
    Atoms m_atoms;
    bool m_redirected = false;                 // a window manager manages our windows
    ::Window m_focusPending = 0;               // to be focused once viewable
    unsigned long m_focusRequest = 0;          // the serial of our last focus request
    std::atomic<bool> m_checkFocus{false};     // atomic: the focus left one of our windows
    std::atomic<bool> m_pumping{false};        // atomic: a thread is reading and handling the events
    std::atomic<bool> m_pumpAgain{false};      // atomic: events came while it did
    HWND m_focusGiven = nullptr;               // the window last given the keyboard
    std::set<::Window> m_argb;                 // windows of the ARGB visual
    std::set<::Window> m_decorated;            // captioned: the window manager draws their frame
    std::map<::Window, RECT> m_placed;         // where each window was last asked to be, or put
    std::set<::Window> m_placedBySystem;       // windows whose place the window manager chooses
    std::map<::Window, Colormap> m_colormaps;  // their colormaps
    std::map<HWND, BYTE> m_alpha;              // constant alpha of layered windows
    // The caption bar the display draws itself over a captioned window while no window
    // manager runs.
    struct OwnCaption {
        ::Window bar = 0;
        bool shown = false;  // mapped
        int width = 0;
        std::wstring title;
        bool closeBox = false;
        CloseBoxState box = CloseBoxState::Normal;
        bool pressedBox = false;  // the left button went down on the close box
        bool dragging = false;    // the left button went down on the title: the window follows the pointer
        POINT grab{};             // where the pointer was then, on the screen
        POINT origin{};           // where the window was then
        std::shared_ptr<Surface> picture;  // as last drawn
    };
    std::map<HWND, OwnCaption> m_captions;
    std::map<::Window, HWND> m_captionBars;  // the caption bars' windows
    bool m_managerRuns = false;              // a window manager ran when a window last mapped
    std::map<HWND, KeyedShape> m_shapes;       // shapes cut from pixels; under the window lock
    // The finished mask's changes as last shaped, per colour-keyed window that paints; under
    // the window lock.
    std::map<HWND, std::uint64_t> m_maskShaped;
    std::uint64_t m_maskPixelsBefore = FinishedMaskPixelsRead();  // read for masks before this display
    std::uint64_t m_shapeGeneration = 0;       // the last shape computed; under the window lock
    std::map<::Window, std::uint64_t> m_shapedAt;  // the generation of each window's shape as sent
    std::uint64_t m_shapesSent = 0;                // shapes sent to the server
    std::atomic<std::uint64_t> m_shapePixelsRead{0};  // atomic: pixels read to cut shapes
    std::map<unsigned, Cursor> m_cursors;      // by font shape
    Cursor m_cursor = 0;                       // on every window; 0: the root's
    std::unique_ptr<X11Keyboard> m_keyboard;
    std::unique_ptr<X11Clipboard> m_clipboard;
    std::unique_ptr<X11Presenter> m_presenter;
};

// A protocol error (say, a request on a window another client just destroyed) is
// reported and the program goes on; Xlib's default would end the process.
int ReportXError(::Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X11: %s (request %u.%u, resource 0x%lx)\n", text, error->request_code, error->minor_code,
                 error->resourceid);
    return 0;
}

}  // namespace

std::unique_ptr<DisplayDriver> MakeX11Display(const char* displayName) {
    static const bool threads = XInitThreads() != 0;
    if (!threads) return nullptr;
    static const auto previous = XSetErrorHandler(&ReportXError);
    (void)previous;
    ::Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return nullptr;
    WatchXConnection(display);
    return std::make_unique<X11Display>(display);
}

}  // namespace platform
