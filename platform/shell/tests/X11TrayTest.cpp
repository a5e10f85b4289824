// The notification area in an X11 system tray under Xvfb: a tray owner of our own takes
// the tray selection, the icon docks into it and shows its picture, clicks come back as
// the callback message, a new owner is a restart, and an icon that the tray clears is
// painted again.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/shell/NotificationArea.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace testing_support;

namespace {

constexpr UINT kCallback = WM_APP + 3;

// A minimal system tray: owns _NET_SYSTEM_TRAY_S0 and embeds what asks to dock.
class TinyTray {
public:
    explicit TinyTray(const std::string& display) {
        m_display = XOpenDisplay(display.c_str());
        if (m_display == nullptr) return;
        const ::Window root = DefaultRootWindow(m_display);
        m_selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
        m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x000000;
        m_window = XCreateWindow(m_display, root, 0, 0, 100, 30, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel, &attributes);
        XMapWindow(m_display, m_window);
    }
    ~TinyTray() {
        if (m_display != nullptr) XCloseDisplay(m_display);
    }
    bool Open() const { return m_display != nullptr; }

    // Takes the selection and announces itself, as a starting tray does.
    void Own() {
        XSetSelectionOwner(m_display, m_selection, m_window, CurrentTime);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = DefaultRootWindow(m_display);
        event.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = static_cast<long>(m_selection);
        event.xclient.data.l[2] = static_cast<long>(m_window);
        XSendEvent(m_display, DefaultRootWindow(m_display), False, StructureNotifyMask, &event);
        XSync(m_display, False);
    }

    // The window of a dock request, once one has come.
    std::optional<::Window> DockRequest() {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == m_opcode && event.xclient.data.l[1] == 0)
                return static_cast<::Window>(event.xclient.data.l[2]);
        }
        return std::nullopt;
    }

    // The size the icon asks for in its normal hints (min and base), or {-1, -1}.
    std::pair<int, int> HintedSize(::Window icon, bool base) {
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(m_display, icon, &hints, &supplied) == 0) return {-1, -1};
        if (base) return (hints.flags & PBaseSize) != 0 ? std::pair{hints.base_width, hints.base_height} : std::pair{-1, -1};
        return (hints.flags & PMinSize) != 0 ? std::pair{hints.min_width, hints.min_height} : std::pair{-1, -1};
    }

    // The tray gives the icon another size than it asked for.
    void Resize(::Window icon, unsigned width, unsigned height) {
        XResizeWindow(m_display, icon, width, height);
        XSync(m_display, False);
    }

    void Embed(::Window icon, int x = 10) {
        XReparentWindow(m_display, icon, m_window, x, 3);
        XMapWindow(m_display, icon);
        XSync(m_display, False);
    }

    // The tray clears the icon's window (to its background), asking the icon to paint again.
    void Clear(::Window icon) {
        XClearArea(m_display, icon, 0, 0, 0, 0, True);
        XSync(m_display, False);
    }

    long XEmbedFlags(::Window icon) {
        Atom info = XInternAtom(m_display, "_XEMBED_INFO", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long flags = -1;
        if (XGetWindowProperty(m_display, icon, info, 0, 2, False, info, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr && count == 2)
            flags = reinterpret_cast<long*>(data)[1];
        if (data != nullptr) XFree(data);
        return flags;
    }

    unsigned long Pixel(int x, int y) {
        XImage* image = XGetImage(m_display, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    // The mapped override-redirect windows on the root: our tooltip and balloon popups.
    std::vector<::Window> Popups() {
        std::vector<::Window> popups;
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        XSync(m_display, False);
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0) return popups;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(m_display, children[i], &attributes) != 0 && attributes.override_redirect &&
                attributes.map_state == IsViewable && children[i] != m_window)
                popups.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
        return popups;
    }

    void Cross(::Window icon, bool enter) {
        XEvent event{};
        event.xcrossing.type = enter ? EnterNotify : LeaveNotify;
        event.xcrossing.window = icon;
        event.xcrossing.mode = NotifyNormal;
        XSendEvent(m_display, icon, False, enter ? EnterWindowMask : LeaveWindowMask, &event);
        XSync(m_display, False);
    }

    void Click(::Window icon, unsigned button) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.window = icon;
            event.xbutton.button = button;
            event.xbutton.same_screen = True;
            XSendEvent(m_display, icon, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        XSync(m_display, False);
    }

private:
    ::Display* m_display = nullptr;
    ::Window m_window = 0;
    Atom m_selection = 0;
    Atom m_opcode = 0;
};

TEST(X11Tray, IconDocksShowsAndAnswersClicks) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 tray is not tested";
    Xvfb server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    // Let go of the X server before it stops, whatever the test's outcome.
    struct Release {
        ~Release() {
            platform::SelectNotificationView(nullptr);
            platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));
        }
    } release;
    auto display = platform::MakeX11Display(server.Name().c_str());
    ASSERT_TRUE(display);
    platform::SelectDisplay(std::move(display));
    auto view = platform::MakeX11NotificationView(server.Name().c_str());
    ASSERT_TRUE(view);
    platform::SelectNotificationView(std::move(view));
    EXPECT_STREQ(platform::NotificationViewName(), "x11");

    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    int restarts = 0;
    std::vector<LPARAM> clicks;
    VisibleWindow owner(0, WS_POPUP, RECT{0, 0, 10, 10}, [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == taskbarCreated) ++restarts;
        if (message == kCallback) clicks.push_back(lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });

    TinyTray tray(server.Name());
    ASSERT_TRUE(tray.Open());
    tray.Own();
    ASSERT_TRUE(PumpUntil([&] { return restarts == 1; })) << "the new tray owner was not taken for a restart";

    auto red = platform::Surface::Create(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) red->Set(x, y, 0xFFFF0000u);
    HICON icon = platform::CreateIconFromPicture(*red);
    NOTIFYICONDATAA data{};
    data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
    data.hWnd = owner;
    data.uID = 9;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = icon;
    std::strcpy(data.szTip, "Dezodu");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));

    std::optional<::Window> docked;
    ASSERT_TRUE(PumpUntil([&] { if (!docked) docked = tray.DockRequest();
        return docked.has_value(); })) << "no dock request";
    EXPECT_EQ(tray.XEmbedFlags(*docked) & 1, 1) << "the icon does not ask to be mapped";
    tray.Embed(*docked);
    // It asked for its size before docking, as trays size the socket from the hints.
    EXPECT_EQ(tray.HintedSize(*docked, false), (std::pair{24, 24}));
    EXPECT_EQ(tray.HintedSize(*docked, true), (std::pair{24, 24}));
    // The icon window sits at (10, 3) in the tray; its middle shows the icon's red.
    EXPECT_TRUE(PumpUntil([&] { return tray.Pixel(10 + 12, 3 + 12) == 0xFF0000; }))
        << std::hex << tray.Pixel(10 + 12, 3 + 12);
    // Given 48 x 24, the square picture stays square in the middle, grey beside it.
    tray.Resize(*docked, 48, 24);
    EXPECT_TRUE(PumpUntil([&] { return tray.Pixel(10 + 24, 3 + 12) == 0xFF0000; }));
    EXPECT_EQ(tray.Pixel(10 + 4, 3 + 12), 0xC0C0C0u) << "the picture was stretched";
    EXPECT_EQ(tray.Pixel(10 + 44, 3 + 12), 0xC0C0C0u);
    tray.Resize(*docked, 24, 24);

    tray.Click(*docked, 3);
    tray.Click(*docked, 1);
    tray.Click(*docked, 1);  // the second press within the double-click time
    ASSERT_TRUE(PumpUntil([&] { return clicks.size() >= 6; }));
    const std::vector<LPARAM> expected = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN,
                                          WM_LBUTTONUP,   WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    EXPECT_EQ(clicks, expected);

    // The tooltip shows while the pointer is over the icon.
    const std::size_t before = tray.Popups().size();
    tray.Cross(*docked, true);
    EXPECT_TRUE(PumpUntil([&] { return tray.Popups().size() == before + 1; })) << "no tooltip";
    tray.Cross(*docked, false);
    EXPECT_TRUE(PumpUntil([&] { return tray.Popups().size() == before; })) << "the tooltip stays";

    // A balloon is a popup of its own; a click on it closes it.
    data.uFlags = NIF_INFO;
    std::strcpy(data.szInfo, "Recording saved");
    std::strcpy(data.szInfoTitle, "Dezodu");
    data.uTimeout = 10000;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
    std::vector<::Window> popups;
    ASSERT_TRUE(PumpUntil([&] { return (popups = tray.Popups()).size() == before + 1; })) << "no balloon";
    tray.Click(popups.back(), 1);
    EXPECT_TRUE(PumpUntil([&] {
        const auto icons = platform::NotifyIcons();
        return !icons.empty() && icons[0].balloon.empty() && tray.Popups().size() == before;
    })) << "the balloon stays";

    // Another owner takes the tray: the icon is forgotten and the owner is told.
    TinyTray second(server.Name());
    second.Own();
    ASSERT_TRUE(PumpUntil([&] { return restarts == 2; }));
    EXPECT_TRUE(platform::NotifyIcons().empty());
    DestroyIcon(icon);
}

// The tray clears one icon while the program changes another: the change waits for a reply,
// which brings the exposure along into the connection's queue before the program's loop
// has seen it. The cleared icon must still be painted again.
TEST(X11Tray, AnIconTheTrayClearsIsPaintedAgainWhenAnotherIconChangesMeanwhile) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 tray is not tested";
    Xvfb server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    struct Release {
        ~Release() {
            platform::SelectNotificationView(nullptr);
            platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));
        }
    } release;
    auto display = platform::MakeX11Display(server.Name().c_str());
    ASSERT_TRUE(display);
    platform::SelectDisplay(std::move(display));
    TinyTray tray(server.Name());
    ASSERT_TRUE(tray.Open());
    tray.Own();
    auto view = platform::MakeX11NotificationView(server.Name().c_str());
    ASSERT_TRUE(view);
    platform::SelectNotificationView(std::move(view));
    VisibleWindow owner(0, WS_POPUP, RECT{0, 0, 10, 10}, [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });

    auto red = platform::Surface::Create(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) red->Set(x, y, 0xFFFF0000u);
    HICON icon = platform::CreateIconFromPicture(*red);
    std::vector<::Window> docked;
    for (UINT id : {1u, 2u}) {
        NOTIFYICONDATAA data{};
        data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
        data.hWnd = owner;
        data.uID = id;
        data.uFlags = NIF_ICON | NIF_TIP;
        data.hIcon = icon;
        std::strcpy(data.szTip, "Dezodu");
        ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
        std::optional<::Window> request;
        ASSERT_TRUE(PumpUntil([&] {
            if (!request) request = tray.DockRequest();
            return request.has_value();
        })) << "no dock request";
        tray.Embed(*request, id == 1 ? 10 : 50);
        docked.push_back(*request);
    }
    ASSERT_TRUE(PumpUntil([&] { return tray.Pixel(10 + 12, 15) == 0xFF0000 && tray.Pixel(50 + 12, 15) == 0xFF0000; }));

    tray.Clear(docked[1]);
    EXPECT_EQ(tray.Pixel(50 + 12, 15), 0xC0C0C0u) << "the tray did not clear the icon";
    // The first icon changes before the program's loop runs again.
    NOTIFYICONDATAA change{};
    change.cbSize = NOTIFYICONDATAA_FULL_SIZE;
    change.hWnd = owner;
    change.uID = 1;
    change.uFlags = NIF_TIP;
    std::strcpy(change.szTip, "Face found");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &change));
    EXPECT_TRUE(PumpUntil([&] { return tray.Pixel(50 + 12, 15) == 0xFF0000; }))
        << "the cleared icon stays " << std::hex << tray.Pixel(50 + 12, 15);
    EXPECT_EQ(tray.Pixel(10 + 12, 15), 0xFF0000u);
    DestroyIcon(icon);
}

}  // namespace
