// The notification area in a real system tray that we did not write: Debian's trayer (a
// GTK tray) on the test's own Xvfb. The icon docks at a usable size, shows its picture
// whole, answers clicks and pointer motion, places its tooltip and balloon by where the
// tray really put it, goes when its window goes, and docks again in a new tray.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/NotificationArea.h"
#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/WindowManagerSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace testing_support;

namespace {

constexpr UINT kCallback = WM_APP + 5;
constexpr unsigned long kRed = 0xFF0000;
constexpr unsigned long kBlue = 0x0000FF;
constexpr unsigned long kTrayBackground = 0xC0C0C0;  // around the picture in the icon window

struct Geometry {
    ::Window window = 0;
    int x = 0;  // on the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    bool embedded = false;  // a child of some other window than the root
};

class TrayerSession {
public:
    explicit TrayerSession(const char* edge, const char* align = "left") : m_align(align) {
        if (!session.Ready()) return;
        client = session.client;
        StartTrayer(edge);
        platform::SelectNotificationView(platform::MakeX11NotificationView(DisplayString(client)));
    }
    ~TrayerSession() {
        platform::SelectNotificationView(nullptr);  // before the server ends
    }

    bool StartTrayer(const char* edge) {
        trayer = std::make_unique<BackgroundProgram>(std::vector<std::string>{
            "trayer", "--edge", edge, "--align", m_align, "--widthtype", "request", "--heighttype", "pixel",
            "--height", "32", "--SetDockType", "false", "--expand", "false"});
        const Atom selection = XInternAtom(client, "_NET_SYSTEM_TRAY_S0", False);
        return trayer->Started() && PumpUntil([&] { return XGetSelectionOwner(client, selection) != 0; }, 30000);
    }
    void StopTrayer() {
        trayer.reset();
        const Atom selection = XInternAtom(client, "_NET_SYSTEM_TRAY_S0", False);
        PumpUntil([&] { return XGetSelectionOwner(client, selection) == 0; });
    }

    // Our icon window, wherever it is in the tree.
    std::optional<Geometry> Icon() {
        XSync(client, False);
        return Find(DefaultRootWindow(client), true);
    }

    unsigned long Pixel(int x, int y) {
        XImage* image = XGetImage(client, DefaultRootWindow(client), x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    // Mapped override-redirect windows on the root (our tooltip and balloon popups).
    std::vector<Geometry> Popups() {
        std::vector<Geometry> popups;
        XSync(client, False);
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(client, DefaultRootWindow(client), &root, &parent, &children, &count) == 0) return popups;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(client, children[i], &attributes) != 0 && attributes.override_redirect &&
                attributes.map_state == IsViewable)
                popups.push_back(Geometry{children[i], attributes.x, attributes.y, attributes.width,
                                          attributes.height, true, false});
        }
        if (children != nullptr) XFree(children);
        return popups;
    }

    // The real pointer moved onto the icon (the X server sends the crossing and motion).
    void PointTo(int x, int y) {
        XWarpPointer(client, 0, DefaultRootWindow(client), 0, 0, 0, 0, x, y);
        XSync(client, False);
    }
    void Press(::Window icon, unsigned button) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.window = icon;
            event.xbutton.button = button;
            event.xbutton.same_screen = True;
            XSendEvent(client, icon, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        XSync(client, False);
    }

    // A real click through the X server (XTest): the pointer moves there, the button goes
    // down and up.
    void RealClick(int x, int y, unsigned button) {
        XTestFakeMotionEvent(client, DefaultScreen(client), x, y, CurrentTime);
        XTestFakeButtonEvent(client, button, True, CurrentTime);
        XTestFakeButtonEvent(client, button, False, CurrentTime);
        XSync(client, False);
    }

    WindowManagerSession session{false};
    ::Display* client = nullptr;
    std::unique_ptr<BackgroundProgram> trayer;

private:
    const char* m_align = "left";

    std::optional<Geometry> Find(::Window window, bool isRoot) {
        char* name = nullptr;
        if (!isRoot && XFetchName(client, window, &name) != 0 && name != nullptr) {
            const bool ours = std::strcmp(name, "dezodu-tray-icon") == 0;
            XFree(name);
            if (ours) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(client, window, &attributes) == 0) return std::nullopt;
                Geometry g;
                g.window = window;
                ::Window child = 0;
                XTranslateCoordinates(client, window, DefaultRootWindow(client), 0, 0, &g.x, &g.y, &child);
                g.width = attributes.width;
                g.height = attributes.height;
                g.viewable = attributes.map_state == IsViewable;
                ::Window root = 0;
                ::Window parent = 0;
                ::Window* children = nullptr;
                unsigned count = 0;
                if (XQueryTree(client, window, &root, &parent, &children, &count) != 0) g.embedded = parent != root;
                if (children != nullptr) XFree(children);
                return g;
            }
        }
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(client, window, &root, &parent, &children, &count) == 0) return std::nullopt;
        std::optional<Geometry> found;
        for (unsigned i = 0; i < count && !found; ++i) found = Find(children[i], false);
        if (children != nullptr) XFree(children);
        return found;
    }
};

// A picture twice as wide as high: red on the left half, blue on the right.
HICON WideIcon() {
    auto picture = platform::Surface::Create(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) picture->Set(x, y, x < 16 ? 0xFFFF0000u : 0xFF0000FFu);
    return platform::CreateIconFromPicture(*picture);
}

struct Owner {
    Owner()
        : window(0, WS_POPUP, RECT{0, 0, 10, 10}, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
              if (message == RegisterWindowMessageW(L"TaskbarCreated")) ++restarts;
              if (message == kCallback) callbacks.push_back(static_cast<UINT>(lParam));
              return DefWindowProcW(hwnd, message, wParam, lParam);
          }) {}
    bool Add(HICON icon) {
        NOTIFYICONDATAA data{};
        data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
        data.hWnd = window;
        data.uID = 1;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = kCallback;
        data.hIcon = icon;
        std::strcpy(data.szTip, "Dezodu");
        return Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
    }
    bool Balloon(const char* text) {
        NOTIFYICONDATAA data{};
        data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
        data.hWnd = window;
        data.uID = 1;
        data.uFlags = NIF_INFO;
        std::strcpy(data.szInfo, text);
        std::strcpy(data.szInfoTitle, "Dezodu");
        data.uTimeout = 10000;
        return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
    }
    std::vector<UINT> callbacks;
    int restarts = 0;
    VisibleWindow window;
};

bool Docked(TrayerSession& tray, Geometry& icon) {
    auto found = tray.Icon();
    if (!found || !found->viewable || !found->embedded || found->width < 16 || found->height < 16) return false;
    icon = *found;
    return true;
}

#define SKIP_WITHOUT_TRAYER()                                                                              \
    if (!HaveXvfb() || !HaveProgram("trayer"))                                                            \
        GTEST_SKIP() << "Xvfb or trayer is not installed (Debian packages xvfb, trayer): not tested in a real tray"

TEST(Trayer, IconDocksAtItsSizeAndShowsThePictureWholeAndAnswersThePointer) {
    SKIP_WITHOUT_TRAYER();
    TrayerSession tray("top");
    ASSERT_TRUE(tray.session.Ready());
    ASSERT_NE(tray.trayer, nullptr);
    EXPECT_STREQ(platform::NotificationViewName(), "x11");
    Owner owner;
    HICON picture = WideIcon();
    ASSERT_TRUE(owner.Add(picture));

    Geometry icon;
    ASSERT_TRUE(PumpUntil([&] { return Docked(tray, icon); }, 30000))
        << "the icon did not dock at a usable size; it is " << (tray.Icon() ? tray.Icon()->width : -1) << " x "
        << (tray.Icon() ? tray.Icon()->height : -1);
    // Near the size it asked for, whatever the tray adds.
    EXPECT_GE(icon.width, 24);
    EXPECT_GE(icon.height, 24);
    EXPECT_LE(icon.width, 40);
    EXPECT_LE(icon.height, 40);
    // The picture whole, keeping its aspect: red left, blue right, the tray's grey above and below.
    const int middle = icon.y + icon.height / 2;
    EXPECT_TRUE(PumpUntil([&] { return tray.Pixel(icon.x + icon.width / 4, middle) == kRed; }))
        << std::hex << tray.Pixel(icon.x + icon.width / 4, middle);
    EXPECT_EQ(tray.Pixel(icon.x + icon.width * 3 / 4, middle), kBlue);
    const int pictureHeight = icon.width / 2;
    const int above = icon.y + (icon.height - pictureHeight) / 2 - 2;
    EXPECT_EQ(tray.Pixel(icon.x + icon.width / 4, above), kTrayBackground) << "the picture was stretched";
    EXPECT_EQ(tray.Pixel(icon.x + icon.width / 4, icon.y + icon.height - (icon.height - pictureHeight) / 2 + 1),
              kTrayBackground);

    // Clicks, and the real pointer moving over the icon.
    tray.Press(icon.window, 1);
    tray.Press(icon.window, 3);
    ASSERT_TRUE(PumpUntil([&] { return owner.callbacks.size() >= 4; }));
    EXPECT_EQ(owner.callbacks, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}));
    owner.callbacks.clear();
    tray.PointTo(icon.x + 3, icon.y + 3);
    tray.PointTo(icon.x + 6, icon.y + 5);
    EXPECT_TRUE(PumpUntil([&] {
        return std::find(owner.callbacks.begin(), owner.callbacks.end(), WM_MOUSEMOVE) != owner.callbacks.end();
    })) << "no WM_MOUSEMOVE callback";

    // The tooltip shows right below the icon as the tray placed it.
    std::vector<Geometry> popups;
    ASSERT_TRUE(PumpUntil([&] { return (popups = tray.Popups()).size() == 1; })) << "no tooltip";
    EXPECT_EQ(popups[0].y, icon.y + icon.height + 4);
    EXPECT_EQ(popups[0].x, icon.x);
    tray.PointTo(300, 300);
    ASSERT_TRUE(PumpUntil([&] { return tray.Popups().empty(); }));

    // The owner window goes: so does its icon, from our table and from the tray.
    DestroyWindow(owner.window);
    EXPECT_TRUE(platform::NotifyIcons().empty());
    EXPECT_TRUE(PumpUntil([&] { return !tray.Icon().has_value(); })) << "the icon of a destroyed window stays";
    DestroyIcon(picture);
}

// The owner opens its menu at the cursor on a right click, as programs do: the menu opens
// where the user clicked the icon, not where the pointer last was over a window of ours.
TEST(Trayer, ARealRightClickOnTheIconOpensTheMenuAtTheIcon) {
    SKIP_WITHOUT_TRAYER();
    TrayerSession tray("bottom", "right");
    ASSERT_TRUE(tray.session.Ready());
    int xtestEvent = 0, xtestError = 0, xtestMajor = 0, xtestMinor = 0;
    ASSERT_TRUE(XTestQueryExtension(tray.client, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor))
        << "Xvfb without XTEST";
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 101, L"Maximize");
    AppendMenuW(menu, MF_STRING, 102, L"Quit");
    constexpr UINT_PTR kLookTimer = 7;
    POINT cursor{-1, -1};
    std::optional<RECT> menuShown;
    int looks = 0;
    VisibleWindow owner(0, WS_POPUP, RECT{0, 0, 10, 10}, [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kCallback && lParam == WM_RBUTTONUP) {
            GetCursorPos(&cursor);
            SetTimer(hwnd, kLookTimer, 20, nullptr);
            TrackPopupMenu(menu, TPM_LEFTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, hwnd, nullptr);
            KillTimer(hwnd, kLookTimer);
            return LRESULT{0};
        }
        if (message == WM_TIMER && wParam == kLookTimer) {
            // Runs inside the menu's loop: where the X server shows the menu, then close it.
            HWND shown = FindWindowW(L"#32768", nullptr);
            if (shown != nullptr && platform::Display().GrabWindow(shown).picture != nullptr) {
                RECT r{};
                GetWindowRect(shown, &r);
                menuShown = r;
            }
            if ((menuShown || ++looks > 500) && shown != nullptr) PostMessageW(shown, WM_KEYDOWN, VK_ESCAPE, 0);
            return LRESULT{0};
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
    NOTIFYICONDATAA data{};
    data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
    data.hWnd = owner;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = kCallback;
    HICON picture = WideIcon();
    data.hIcon = picture;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    Geometry icon;
    ASSERT_TRUE(PumpUntil([&] { return Docked(tray, icon); }, 30000));
    ASSERT_GT(icon.x, 200) << "trayer is not on the right";
    ASSERT_GT(icon.y, 300) << "trayer is not at the bottom";

    const POINT clicked{icon.x + icon.width / 2, icon.y + icon.height / 2};
    tray.RealClick(clicked.x, clicked.y, 3);
    ASSERT_TRUE(PumpUntil([&] { return menuShown.has_value(); }, 30000)) << "no menu opened";
    EXPECT_EQ(cursor.x, clicked.x);
    EXPECT_EQ(cursor.y, clicked.y);
    // The menu is kept on the screen, so it opens above and left of a click at the corner;
    // one of its corners is near the icon.
    const RECT& r = *menuShown;
    int nearest = 1 << 30;
    for (POINT corner : {POINT{r.left, r.top}, POINT{r.right, r.top}, POINT{r.left, r.bottom}, POINT{r.right, r.bottom}})
        nearest = std::min<int>(nearest, std::max(std::abs(corner.x - clicked.x), std::abs(corner.y - clicked.y)));
    EXPECT_LE(nearest, 50) << "the menu opened at " << r.left << "," << r.top << " - " << r.right << "," << r.bottom
                           << "; the icon was clicked at " << clicked.x << "," << clicked.y;
    DestroyWindow(owner);
    DestroyMenu(menu);
    DestroyIcon(picture);
}

TEST(Trayer, AtTheBottomOfTheScreenTheBalloonOpensAboveTheIcon) {
    SKIP_WITHOUT_TRAYER();
    TrayerSession tray("bottom");
    ASSERT_TRUE(tray.session.Ready());
    Owner owner;
    HICON picture = WideIcon();
    ASSERT_TRUE(owner.Add(picture));
    Geometry icon;
    ASSERT_TRUE(PumpUntil([&] { return Docked(tray, icon); }, 30000));
    EXPECT_GT(icon.y, 400) << "trayer is not at the bottom";
    ASSERT_TRUE(owner.Balloon("Face found"));
    std::vector<Geometry> popups;
    ASSERT_TRUE(PumpUntil([&] { return (popups = tray.Popups()).size() == 1; })) << "no balloon";
    EXPECT_EQ(popups[0].y + popups[0].height + 2, icon.y - 4) << "the balloon is not just above the icon";
    DestroyIcon(picture);
}

TEST(Trayer, ANewTrayTakesTheIconAgain) {
    SKIP_WITHOUT_TRAYER();
    TrayerSession tray("top");
    ASSERT_TRUE(tray.session.Ready());
    Owner owner;
    HICON picture = WideIcon();
    ASSERT_TRUE(owner.Add(picture));
    Geometry icon;
    ASSERT_TRUE(PumpUntil([&] { return Docked(tray, icon); }, 30000));
    // The tray ends and another starts: the owner is told, adds its icon again, and it docks.
    tray.StopTrayer();
    ASSERT_TRUE(tray.StartTrayer("top"));
    ASSERT_TRUE(PumpUntil([&] { return owner.restarts == 1; }, 30000)) << "no TaskbarCreated";
    ASSERT_TRUE(owner.Add(picture));
    Geometry again;
    EXPECT_TRUE(PumpUntil([&] { return Docked(tray, again) && again.window != icon.window; }, 30000));
    DestroyIcon(picture);
}

}  // namespace
