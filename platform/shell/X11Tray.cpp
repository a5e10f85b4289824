// The notification area on X11: each icon is a small window docked into the system tray
// by the XEmbed system tray protocol (_NET_SYSTEM_TRAY_S<screen>). Its tooltip and balloon
// are override-redirect popups of our own. A new owner of the tray selection (announced by
// the MANAGER message on the root window) is a restart of the area.
//
// Trays size the socket from the icon window's normal hints (GTK trays take the minimum or
// base size), so the window states its size before it asks to dock; the tray may still
// give it another size, in which the picture is drawn whole, keeping its aspect. Tooltips
// and balloons sit below the icon where it really is, or above it when the tray is at the
// bottom of the screen.
//
// Events are read in Pump, the callback of the connection's message source. A call that
// waits for a reply outside Pump (painting after a change of the icon asks for the window's
// size) reads the events that came before the reply into Xlib's queue, where the source's
// descriptor no longer shows them: such calls wake Pump through an event descriptor of
// their own, or an exposure that the tray caused would stay unpainted.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/shell/NotificationArea.h"
#include "platform/user/UserInternal.h"
#include "platform/user/X11ConnectionWatch.h"

// Xlib last: its macros (None, Status, Bool...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

// Opcode with which DockLocked asks the tray to take in a window.
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedMapped = 1;
constexpr int kIconSide = 24;
constexpr int kPopupGap = 4;
constexpr int kPopupBorder = 1;
constexpr unsigned long kBackground = 0xC0C0C0;
constexpr unsigned long kPopupBackground = 0xFFFFE1;
constexpr unsigned long kTextColour = 0x000000;
constexpr long kDoubleClickMs = 500;
constexpr unsigned kBalloonMinMs = 10000;
constexpr unsigned kBalloonMaxMs = 30000;

// Shows the area's icons as docked X11 windows and passes their input back. The area calls
// IconChanged and IconRemoved; the message sources run Pump for X events and OnTimer for the end
// of a balloon. All of these take m_lock, which is not recursive, and the area calls back into the
// view while it handles input, so calls into the area are made only after m_lock is released. The
// methods ending in Locked expect the lock to be held already.
class X11Tray : public NotificationView {
public:
    explicit X11Tray(::Display* display) : m_display(display) {
        const int screen = DefaultScreen(m_display);
        m_root = RootWindow(m_display, screen);
        m_selection = XInternAtom(m_display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
        m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
        m_managerAtom = XInternAtom(m_display, "MANAGER", False);
        m_xembedInfo = XInternAtom(m_display, "_XEMBED_INFO", False);
        // Selected before the current owner is asked for, so that a tray starting in between is
        // still announced to us.
        XSelectInput(m_display, m_root, StructureNotifyMask);
        {
            std::lock_guard guard(m_lock);
            WatchManagerLocked(XGetSelectionOwner(m_display, m_selection));
        }
        XFlush(m_display);
        m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        m_source = AddMessageSource(ConnectionNumber(m_display), POLLIN, [this] { Pump(); });
        if (m_timer >= 0) m_timerSource = AddMessageSource(m_timer, POLLIN, [this] { OnTimer(); });
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake >= 0) {
            m_wakeSource = AddMessageSource(m_wake, POLLIN, [this] {
                std::uint64_t count = 0;
                // Reading resets the counter to zero; otherwise the descriptor would stay readable
                // and the source would fire again and again.
                if (read(m_wake, &count, sizeof count) == sizeof count) Pump();
            });
        }
        // Asking for the selection owner waits for a reply and may have queued events before the
        // sources existed.
        std::lock_guard guard(m_lock);
        WakeIfBufferedLocked();
    }
    ~X11Tray() override {
        // The sources go first, since their callbacks use this object, the descriptors and the
        // display closed below.
        RemoveMessageSource(m_source);
        if (m_timerSource != 0) RemoveMessageSource(m_timerSource);
        if (m_wakeSource != 0) RemoveMessageSource(m_wakeSource);
        if (m_timer >= 0) close(m_timer);
        if (m_wake >= 0) close(m_wake);
        XCloseDisplay(m_display);
    }

    const char* Name() const override { return "x11"; }

    void IconChanged(const NotifyIconState& state) override {
        std::lock_guard guard(m_lock);
        const Key key{state.hwnd, state.id};
        // A hidden icon has no window at all. When it is shown again it comes through here as a
        // fresh one, with a new window that docks anew.
        if (state.hidden) {
            RemoveLocked(key);
            XFlush(m_display);
            WakeIfBufferedLocked();
            return;
        }
        // Creates the entry for a key not seen yet; its window is then 0, which marks it as fresh.
        Item& item = m_items[key];
        const bool fresh = item.window == 0;
        item.state = state;
        if (fresh) {
            XSetWindowAttributes attributes{};
            attributes.background_pixel = kBackground;
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                                    LeaveWindowMask | PointerMotionMask | StructureNotifyMask;
            item.window = XCreateWindow(m_display, m_root, 0, 0, kIconSide, kIconSide, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWBackPixel | CWEventMask, &attributes);
            XSizeHints hints{};
            hints.flags = PMinSize | PBaseSize;
            hints.min_width = hints.base_width = kIconSide;
            hints.min_height = hints.base_height = kIconSide;
            XSetWMNormalHints(m_display, item.window, &hints);
            // Protocol version 0 and the mapped flag. Xlib takes format 32 data as an array of
            // long, even where long has 64 bits. The icon window is not mapped here: the flag asks
            // the tray to do it.
            const long info[2] = {0, kXEmbedMapped};
            XChangeProperty(m_display, item.window, m_xembedInfo, m_xembedInfo, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(info), 2);
            XStoreName(m_display, item.window, "dezodu-tray-icon");
            // Comes after the size hints and the XEmbed property, so the tray finds both when it
            // handles the request.
            DockLocked(item);
        } else {
            PaintLocked(item);
        }
        if (m_balloonOwner == key && state.balloon.empty()) HideBalloonLocked();
        // A change that leaves the balloon text alone, such as a new tooltip, must not rebuild the
        // popup and start its time again.
        if (!state.balloon.empty() && (m_balloonOwner != key || m_balloonText != state.balloon))
            ShowBalloonLocked(key, item);
        XFlush(m_display);
        WakeIfBufferedLocked();
    }

    void IconRemoved(HWND hwnd, UINT id) override {
        std::lock_guard guard(m_lock);
        RemoveLocked(Key{hwnd, id});
        XFlush(m_display);
        WakeIfBufferedLocked();
    }

private:
    using Key = std::pair<HWND, UINT>;
    // One shown icon: its window, the last state received, and what the docking and double-click
    // logic must remember.
    struct Item {
        ::Window window = 0;
        // A copy, so that exposures and pointer events can be served without asking the area.
        NotifyIconState state;
        std::chrono::steady_clock::time_point lastPress{};
        bool docked = false;
    };

    // Events that a reply brought along into Xlib's queue are read by Pump soon.
    void WakeIfBufferedLocked() {
        // Reads only the length of Xlib's own queue, without touching the connection. Call it
        // after the last request that waits for a reply, or events queued by that reply go
        // unnoticed.
        if (m_wake < 0 || XQLength(m_display) == 0) return;
        const std::uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) != sizeof one) {
            // The counter is full: a wake is pending anyway.
        }
    }

    void WatchManagerLocked(::Window manager) {
        m_manager = manager;
        // Structure events on the tray's window bring the DestroyNotify by which Pump learns that
        // the tray has gone.
        if (m_manager != 0) XSelectInput(m_display, m_manager, StructureNotifyMask);
    }

    void DockLocked(Item& item) {
        // Without a tray the window just stays undocked. When a tray appears, Pump restarts the
        // area, and icons added again then dock with it.
        if (m_manager == 0 || item.docked) return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_manager;
        event.xclient.message_type = m_opcode;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = kSystemTrayRequestDock;
        event.xclient.data.l[2] = static_cast<long>(item.window);
        // With an empty event mask the server delivers the message to the client that created the
        // tray's window.
        XSendEvent(m_display, m_manager, False, NoEventMask, &event);
        item.docked = true;
    }

    void RemoveLocked(const Key& key) {
        auto found = m_items.find(key);
        if (found == m_items.end()) return;
        // Popups go before the entry, or a tooltip or balloon would stay on the screen without an
        // icon.
        if (m_tipOwner == key) HideTipLocked();
        if (m_balloonOwner == key) HideBalloonLocked();
        XDestroyWindow(m_display, found->second.window);
        m_items.erase(found);
    }

    // A linear search over the icons; no value means that the window is a popup or is no longer
    // ours.
    std::optional<Key> KeyOf(::Window window) const {
        for (const auto& [key, item] : m_items)
            if (item.window == window) return key;
        return std::nullopt;
    }

    // The icon scaled into the window whole, keeping its aspect and centred, over the
    // background colour.
    void PaintLocked(const Item& item) {
        XWindowAttributes attributes{};
        // Asked anew on each paint, because the tray may have resized the window. It waits for a
        // reply, so callers outside Pump must follow it with WakeIfBufferedLocked.
        if (XGetWindowAttributes(m_display, item.window, &attributes) == 0) return;
        const int width = std::max(1, attributes.width);
        const int height = std::max(1, attributes.height);
        auto picture = IconPicture(item.state.icon);
        // The picture's place in the window.
        int left = 0;
        int top = 0;
        int drawnWidth = width;
        int drawnHeight = height;
        if (picture && picture->Width() > 0 && picture->Height() > 0) {
            const long pw = picture->Width();
            const long ph = picture->Height();
            // Compares the two aspects by cross products, without fractions. A 32x16 picture in a
            // 24x24 window: 24*16 = 384 is at most 24*32 = 768, so the full width is used, the
            // height is 24*16/32 = 12 and top is (24-12)/2 = 6. A 16x32 picture takes the other
            // branch and gets width 12 and left 6.
            if (static_cast<long>(width) * ph <= static_cast<long>(height) * pw) {
                drawnHeight = std::max(1, static_cast<int>(width * ph / pw));
            } else {
                drawnWidth = std::max(1, static_cast<int>(height * pw / ph));
            }
            left = (width - drawnWidth) / 2;
            top = (height - drawnHeight) / 2;
        }
        XImage* image = XCreateImage(m_display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                                     nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image == nullptr) return;
        image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned long pixel = kBackground;
                const bool inside = x >= left && x < left + drawnWidth && y >= top && y < top + drawnHeight;
                if (picture && inside) {
                    // Nearest-pixel sampling. The offset is below drawnWidth, so the quotient
                    // stays below the picture's width; the same holds for the rows.
                    const std::uint32_t p = picture->Get((x - left) * picture->Width() / drawnWidth,
                                                         (y - top) * picture->Height() / drawnHeight);
                    const unsigned a = p >> 24;
                    auto channel = [&](int shift) {
                        const unsigned src = (p >> shift) & 0xFF;
                        const unsigned bg = (kBackground >> shift) & 0xFF;
                        // The colour is already multiplied by its alpha, so only the background is
                        // scaled. With alpha 128, source 128 and background 192 this gives 128 +
                        // 192*127/255 = 128 + 95 = 223. The minimum keeps a source brighter than
                        // its alpha from spilling into the next channel.
                        return std::min(255u, src + bg * (255 - a) / 255);  // premultiplied source over the background
                    };
                    pixel = (channel(16) << 16) | (channel(8) << 8) | channel(0);
                }
                XPutPixel(image, x, y, pixel);
            }
        }
        GC gc = XCreateGC(m_display, item.window, 0, nullptr);
        XPutImage(m_display, item.window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        XFreeGC(m_display, gc);
        // Also frees the pixel buffer, which is why that came from calloc.
        XDestroyImage(image);
    }

    // A popup with lines of text below the icon at `icon` (root coordinates), or above it
    // when there is no room below; kept on the screen.
    ::Window MakePopupLocked(const RECT& icon, const std::vector<std::string>& lines) {
        // Queries the font of the default graphics context, the one a new context draws with, so
        // the measured widths fit PaintPopupLocked. The numbers further down stand in when the
        // query fails.
        XFontStruct* font = XQueryFont(m_display, XGContextFromGC(DefaultGC(m_display, DefaultScreen(m_display))));
        const int ascent = font != nullptr ? font->ascent : 11;
        const int lineHeight = font != nullptr ? font->ascent + font->descent + 2 : 14;
        int width = 0;
        for (const auto& line : lines)
            width = std::max(width, font != nullptr ? XTextWidth(font, line.c_str(), static_cast<int>(line.size()))
                                                    : static_cast<int>(line.size()) * 7);
        // Leaves 6 pixels on either side and, in the height, 4 above and 4 below; PaintPopupLocked
        // starts its text at the same offsets.
        width += 12;
        const int height = static_cast<int>(lines.size()) * lineHeight + 8;
        const int screenWidth = DisplayWidth(m_display, DefaultScreen(m_display));
        const int screenHeight = DisplayHeight(m_display, DefaultScreen(m_display));
        int x = static_cast<int>(icon.left);
        int y = static_cast<int>(icon.bottom) + kPopupGap;
        const int outer = height + 2 * kPopupBorder;
        // On a screen 1080 high with the icon from 1056 to 1080 and a popup of outer height 24, y
        // is first 1084. 1084 + 24 is too low, and 1056 - 4 - 24 = 1028 fits, so the popup ends at
        // 1052, 4 pixels above the icon. When neither side has room, the clamp below moves it.
        if (y + outer > screenHeight && icon.top - kPopupGap - outer >= 0)
            y = static_cast<int>(icon.top) - kPopupGap - outer;
        x = std::clamp(x, 0, std::max(0, screenWidth - width));
        y = std::clamp(y, 0, std::max(0, screenHeight - height));
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kPopupBackground;
        attributes.border_pixel = kTextColour;
        attributes.event_mask = ExposureMask | ButtonPressMask;
        ::Window popup = XCreateWindow(m_display, m_root, x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), static_cast<unsigned>(kPopupBorder), CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        // Kept because the server does not keep the text: Expose events have it drawn from here,
        // the first time as well.
        m_popupLines[popup] = {lines, ascent, lineHeight};
        // Frees only the description. The font belongs to the default graphics context, so it must
        // not be unloaded as XFreeFont would do.
        if (font != nullptr) XFreeFontInfo(nullptr, font, 1);
        XMapRaised(m_display, popup);
        return popup;
    }

    void PaintPopupLocked(::Window popup) {
        auto found = m_popupLines.find(popup);
        if (found == m_popupLines.end()) return;
        GC gc = XCreateGC(m_display, popup, 0, nullptr);
        XSetForeground(m_display, gc, kTextColour);
        // XDrawString places text by its baseline, so the first line starts one ascent below the
        // padding.
        int y = 4 + found->second.ascent;
        for (const auto& line : found->second.lines) {
            XDrawString(m_display, popup, gc, 6, y, line.c_str(), static_cast<int>(line.size()));
            y += found->second.lineHeight;
        }
        XFreeGC(m_display, gc);
    }

    // Takes the member by reference and sets it to 0, so destroying twice does nothing and Pump no
    // longer matches the window.
    void DestroyPopupLocked(::Window& popup) {
        if (popup == 0) return;
        m_popupLines.erase(popup);
        XDestroyWindow(m_display, popup);
        popup = 0;
    }

    // The icon window's rectangle on the root window, as the tray placed and sized it.
    RECT IconRect(const Item& item) {
        int x = 0;
        int y = 0;
        ::Window child = 0;
        // The tray reparents the icon, so its own x and y are relative to the tray's window; only
        // a translation to the root gives screen coordinates.
        XTranslateCoordinates(m_display, item.window, m_root, 0, 0, &x, &y, &child);
        XWindowAttributes attributes{};
        int width = kIconSide;
        int height = kIconSide;
        if (XGetWindowAttributes(m_display, item.window, &attributes) != 0) {
            width = attributes.width;
            height = attributes.height;
        }
        return RECT{x, y, x + width, y + height};
    }

    void ShowTipLocked(const Key& key, const Item& item) {
        // There is one tooltip for all icons, so the former one goes first, even when the new icon
        // has no text.
        HideTipLocked();
        if (item.state.tip.empty()) return;
        m_tip = MakePopupLocked(IconRect(item), {item.state.tip});
        m_tipOwner = key;
    }

    void HideTipLocked() {
        DestroyPopupLocked(m_tip);
        m_tipOwner = Key{};
    }

    void ShowBalloonLocked(const Key& key, const Item& item) {
        // One balloon is shown at a time. Hiding the former one also stops its timer before a new
        // time is set.
        HideBalloonLocked();
        std::vector<std::string> lines;
        if (!item.state.balloonTitle.empty()) lines.push_back(item.state.balloonTitle);
        std::size_t start = 0;
        const std::string& text = item.state.balloon;
        // "a\nb" gives the lines "a" and "b". The comparison includes equality, so "a\n" gives "a"
        // and an empty last line.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        m_balloon = MakePopupLocked(IconRect(item), lines);
        m_balloonOwner = key;
        m_balloonText = text;
        if (m_timer >= 0) {
            // A timeout of 0 becomes 10000 ms. 15500 stays and is split into 15 seconds and
            // 500000000 nanoseconds.
            const unsigned ms = std::clamp(item.state.balloonTimeout, kBalloonMinMs, kBalloonMaxMs);
            itimerspec when{};
            when.it_value.tv_sec = ms / 1000;
            when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
            timerfd_settime(m_timer, 0, &when, nullptr);
        }
    }

    void HideBalloonLocked() {
        DestroyPopupLocked(m_balloon);
        m_balloonOwner = Key{};
        m_balloonText.clear();
        if (m_timer >= 0) {
            // A zero time disarms the timer.
            itimerspec off{};
            timerfd_settime(m_timer, 0, &off, nullptr);
        }
    }

    void OnTimer() {
        std::uint64_t expirations = 0;
        // The descriptor does not block: if the timer was set again or stopped after it was found
        // readable, the read fails and the newer balloon is left alone.
        if (read(m_timer, &expirations, sizeof expirations) != sizeof expirations) return;
        Key key;
        {
            std::lock_guard guard(m_lock);
            // Taken before hiding, which clears the owner. With no balloon the window is null and
            // nothing is reported below.
            key = m_balloonOwner;
            HideBalloonLocked();
            XFlush(m_display);
            WakeIfBufferedLocked();
        }
        // The popup is already gone; this clears the text in the area and tells the owner. The
        // IconChanged that comes back finds no balloon of this icon to hide.
        if (key.first != nullptr) CloseNotifyIconBalloon(key.first, key.second, false);
    }

    void Pump() {
        // One event per turn: the lock is taken to read and handle it and released before the area
        // is called, because those calls may come back and take it again.
        for (;;) {
            XEvent event;
            std::optional<std::pair<Key, UINT>> input;
            POINT inputAt{};  // root coordinates of the input's event
            std::optional<Key> balloonClicked;
            bool restart = false;
            {
                std::lock_guard guard(m_lock);
                if (XPending(m_display) == 0) return;
                XNextEvent(m_display, &event);
                switch (event.type) {
                    case ClientMessage:
                        if (event.xclient.window == m_root && event.xclient.message_type == m_managerAtom &&
                            static_cast<Atom>(event.xclient.data.l[1]) == m_selection) {
                            // A MANAGER message carries the selection in its second value and the
                            // new owner's window in its third. The owner is stored before the
                            // restart, so icons added in answer to it dock with the new tray.
                            WatchManagerLocked(static_cast<::Window>(event.xclient.data.l[2]));
                            restart = true;
                        }
                        break;
                    case DestroyNotify:
                        if (event.xdestroywindow.window == m_manager && m_manager != 0) {
                            m_manager = 0;
                            // The request to dock went to a tray that no longer exists, so it no
                            // longer counts.
                            for (auto& [key, item] : m_items) item.docked = false;
                        }
                        break;
                    case Expose:
                        // More exposures of the same window follow while the count is not 0.
                        // Painting covers the whole window, so the last one is enough.
                        if (event.xexpose.count != 0) break;
                        if (auto key = KeyOf(event.xexpose.window))
                            PaintLocked(m_items[*key]);
                        else
                            PaintPopupLocked(event.xexpose.window);
                        break;
                    case EnterNotify:
                        if (auto key = KeyOf(event.xcrossing.window)) ShowTipLocked(*key, m_items[*key]);
                        break;
                    case LeaveNotify:
                        if (KeyOf(event.xcrossing.window)) HideTipLocked();
                        break;
                    case MotionNotify: {
                        // Only the last of a run of motions over the icon is told.
                        XEvent next;
                        while (XCheckTypedWindowEvent(m_display, event.xmotion.window, MotionNotify, &next)) {
                        }
                        if (auto key = KeyOf(event.xmotion.window)) {
                            input = std::make_pair(*key, UINT{WM_MOUSEMOVE});
                            inputAt = POINT{event.xmotion.x_root, event.xmotion.y_root};
                        }
                        break;
                    }
                    case ButtonPress:
                    case ButtonRelease: {
                        // Checked before KeyOf, which knows icon windows only. A press of any
                        // button closes the balloon; a release on it does nothing.
                        if (event.xbutton.window == m_balloon && m_balloon != 0) {
                            if (event.type == ButtonPress) {
                                // Read before HideBalloonLocked clears the owner.
                                balloonClicked = m_balloonOwner;
                                HideBalloonLocked();
                            }
                            break;
                        }
                        auto key = KeyOf(event.xbutton.window);
                        if (!key) break;
                        HideTipLocked();
                        const bool down = event.type == ButtonPress;
                        const unsigned button = event.xbutton.button;
                        UINT message = 0;
                        if (button == 1) {
                            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                            if (down) {
                                Item& item = m_items[*key];
                                const auto now = std::chrono::steady_clock::now();
                                if (now - item.lastPress < std::chrono::milliseconds(kDoubleClickMs)) {
                                    message = WM_LBUTTONDBLCLK;
                                    // Cleared so that a third press starts a new pair: presses at
                                    // 0, 300 and 600 ms give down, double click, down.
                                    item.lastPress = {};
                                } else {
                                    item.lastPress = now;
                                }
                            }
                        } else if (button == 3) {
                            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                        }
                        // Other buttons, the wheel among them, leave the message at 0 and are not
                        // passed on.
                        if (message != 0) {
                            input = std::make_pair(*key, message);
                            inputAt = POINT{event.xbutton.x_root, event.xbutton.y_root};
                        }
                        break;
                    }
                    default: break;
                }
                XFlush(m_display);
            }
            // Outside the lock: these come back to IconChanged and IconRemoved.
            if (restart) RestartNotificationArea();
            if (input) NotifyIconInput(input->first.first, input->first.second, input->second, &inputAt);
            if (balloonClicked && balloonClicked->first != nullptr)
                CloseNotifyIconBalloon(balloonClicked->first, balloonClicked->second, true);
        }
    }

    // What PaintPopupLocked needs to draw a popup again without asking for the font once more.
    struct PopupText {
        std::vector<std::string> lines;
        int ascent = 0;
        int lineHeight = 0;
    };

    // Set by the constructor, constant after (m_manager aside).
    ::Display* m_display;
    ::Window m_root = 0;
    ::Window m_manager = 0;  // guarded by m_lock
    Atom m_selection = 0;
    Atom m_opcode = 0;
    Atom m_managerAtom = 0;
    Atom m_xembedInfo = 0;
    // Guarded by m_lock, down to m_balloonText.
    std::mutex m_lock;
    std::map<Key, Item> m_items;
    std::map<::Window, PopupText> m_popupLines;
    ::Window m_tip = 0;
    // A null window in the key means that no tooltip is shown; the balloon's owner below works the
    // same way.
    Key m_tipOwner{};
    ::Window m_balloon = 0;
    Key m_balloonOwner{};
    std::string m_balloonText;
    // Made by the constructor, constant after (the timer is set under m_lock).
    int m_timer = -1;
    MessageSourceId m_source = 0;
    MessageSourceId m_timerSource = 0;
    int m_wake = -1;  // an eventfd: Pump runs when it is written
    MessageSourceId m_wakeSource = 0;
};

}  // namespace

std::unique_ptr<NotificationView> MakeX11NotificationView(const char* displayName) {
    // Xlib must be prepared for threads before the display is opened, and the static does it once
    // per process.
    static const bool threads = XInitThreads() != 0;
    if (!threads) return nullptr;
    ::Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return nullptr;
    WatchXConnection(display);
    // The view owns the display from here on and closes it in its destructor.
    return std::make_unique<X11Tray>(display);
}

}  // namespace platform
