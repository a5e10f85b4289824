// Reading a window's picture through the display (headless and, under Xvfb, X11 for our
// own windows and for a window of another X client), and the setting that picks the
// display backend.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/Xvfb.h"

// Xlib last: its macros would clash with the names above.
#include <X11/Xlib.h>

using namespace testing_support;

namespace {

const std::uint32_t kRed = Opaque(RGB(255, 0, 0));
const std::uint32_t kBlue = Opaque(RGB(0, 0, 255));

void SetBackendSetting(const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Dezodu\\Display", 0, static_cast<LPSTR>(nullptr), 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Backend", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>(std::strlen(value) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A red popup at (10, 10), 60 x 40, with a blue child at (30, 20), 20 x 10.
struct RedWithBlueChild {
    VisibleWindow top{0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 70, 50}, SolidPainter(RGB(255, 0, 0))};
    VisibleWindow child{0, WS_CHILD | WS_VISIBLE, RECT{30, 20, 50, 30}, SolidPainter(RGB(0, 0, 255)), top};
};

// Checks the pictures of RedWithBlueChild.
void ExpectRedWithBlueChild(const platform::WindowGrab& top, const platform::WindowGrab& child) {
    ASSERT_TRUE(top.picture);
    EXPECT_FALSE(top.gone);
    EXPECT_EQ(top.picture->Width(), 60);
    EXPECT_EQ(top.picture->Height(), 40);
    EXPECT_EQ(top.picture->Get(0, 0), kRed);
    EXPECT_EQ(top.picture->Get(59, 39), kRed);
    EXPECT_EQ(top.picture->Get(30, 20), kBlue);  // the child is part of the picture
    EXPECT_EQ(top.picture->Get(49, 29), kBlue);
    EXPECT_EQ(top.picture->Get(50, 30), kRed);
    ASSERT_TRUE(child.picture);
    EXPECT_EQ(child.picture->Width(), 20);
    EXPECT_EQ(child.picture->Height(), 10);
    EXPECT_EQ(child.picture->Get(0, 0), kBlue);
    EXPECT_EQ(child.picture->Get(19, 9), kBlue);
}

TEST(WindowGrab, HeadlessReadsTheWindowAsDrawnWithItsChildren) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));
    RedWithBlueChild windows;
    PumpPending();
    ExpectRedWithBlueChild(platform::Display().GrabWindow(windows.top), platform::Display().GrabWindow(windows.child));

    // A window above does not hide the picture: the surface keeps what the window drew.
    VisibleWindow cover(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 320, 240}, SolidPainter(RGB(0, 255, 0)));
    PumpPending();
    EXPECT_EQ(platform::Display().GrabWindow(windows.top).picture->Get(5, 5), kRed);

    ShowWindow(windows.top, SW_HIDE);
    const platform::WindowGrab hidden = platform::Display().GrabWindow(windows.child);
    EXPECT_FALSE(hidden.picture);
    EXPECT_FALSE(hidden.gone);

    HWND top = windows.top;
    DestroyWindow(top);
    const platform::WindowGrab gone = platform::Display().GrabWindow(top);
    EXPECT_TRUE(gone.gone);
    EXPECT_FALSE(gone.picture);
    EXPECT_TRUE(platform::Display().GrabWindow(platform::ForeignXWindowHandle(0x400001)).gone);  // no X server
    EXPECT_TRUE(platform::Display().GrabWindow(nullptr).gone);
}

TEST(WindowGrab, ForeignXWindowHandlesNameOnlyXWindows) {
    for (unsigned long id : {1ul, 0x400001ul, 0x1FFFFFFFul, 0xFFFFFFFFul}) {
        HWND handle = platform::ForeignXWindowHandle(id);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(platform::ForeignXWindowId(handle), id);
        EXPECT_FALSE(IsWindow(handle));
    }
    EXPECT_EQ(platform::ForeignXWindowHandle(0), nullptr);
    EXPECT_EQ(platform::ForeignXWindowHandle(0x100000000ul), nullptr);
    VisibleWindow window(0, WS_POPUP, RECT{0, 0, 10, 10});
    EXPECT_EQ(platform::ForeignXWindowId(window), 0u);
    EXPECT_EQ(platform::ForeignXWindowId(nullptr), 0u);
    EXPECT_EQ(platform::ForeignXWindowId(HWND_BROADCAST), 0u);
    EXPECT_EQ(platform::ForeignXWindowId(HWND_MESSAGE), 0u);
}

TEST(DisplaySetting, TheVariableBeatsTheSettingWhichBeatsDisplay) {
    struct Case {
        const char* variable;  // DEZODU_DISPLAY, null: unset
        const char* setting;   // null: none
        const char* display;   // DISPLAY, null: unset
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "headless"},
        {nullptr, nullptr, ":5", "x11"},
        {nullptr, "headless", ":5", "headless"},
        {nullptr, "x11", nullptr, "x11"},
        {nullptr, "X11", nullptr, "x11"},
        {nullptr, "wayland", ":5", "x11"},  // a name of no backend is passed over
        {nullptr, "", nullptr, "headless"},
        {"headless", "x11", ":5", "headless"},
        {"x11", "headless", nullptr, "x11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "-") + " " + (c.setting ? c.setting : "-") + " " +
                     (c.display ? c.display : "-"));
        if (c.variable) setenv("DEZODU_DISPLAY", c.variable, 1); else unsetenv("DEZODU_DISPLAY");
        if (c.display) setenv("DISPLAY", c.display, 1); else unsetenv("DISPLAY");
        RegDeleteKey(HKEY_CURRENT_USER, "Software\\Dezodu\\Display");
        if (c.setting) SetBackendSetting(c.setting);
        EXPECT_EQ(platform::PreferredDisplay(), c.expected);
    }
}

// Under Xvfb: starts the X11 display on a fresh server, or skips.
class X11Grab : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        m_server = std::make_unique<Xvfb>();
        ASSERT_FALSE(m_server->Name().empty()) << "Xvfb did not start";
        auto display = platform::MakeX11Display(m_server->Name().c_str());
        ASSERT_TRUE(display) << "no connection to " << m_server->Name();
        platform::SelectDisplay(std::move(display));
        ASSERT_STREQ(platform::Display().Name(), "x11");
    }
    void TearDown() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));  // closes the connection before Xvfb ends
    }
    std::unique_ptr<Xvfb> m_server;
};

TEST_F(X11Grab, ReadsOurWindowFromTheXServer) {
    RedWithBlueChild windows;
    platform::WindowGrab top, child;
    ASSERT_TRUE(PumpUntil([&] {
        PumpPending();
        top = platform::Display().GrabWindow(windows.top);
        child = platform::Display().GrabWindow(windows.child);
        return top.picture && top.picture->Get(30, 20) == kBlue && top.picture->Get(0, 0) == kRed;
    }))
        << "the window never showed";
    ExpectRedWithBlueChild(top, child);

    // Hidden: nothing to read, but the window is still there.
    ShowWindow(windows.top, SW_HIDE);
    PumpPending();
    const platform::WindowGrab hidden = platform::Display().GrabWindow(windows.top);
    EXPECT_FALSE(hidden.picture);
    EXPECT_FALSE(hidden.gone);
    HWND handle = windows.top;
    DestroyWindow(handle);
    EXPECT_TRUE(platform::Display().GrabWindow(handle).gone);
}

TEST_F(X11Grab, ReadsAWindowOfAnotherXClient) {
    // The other client: its own connection, a window half off the screen's right edge.
    ::Display* other = XOpenDisplay(m_server->Name().c_str());
    ASSERT_NE(other, nullptr);
    const int screen = DefaultScreen(other);
    const ::Window xwindow = XCreateSimpleWindow(other, RootWindow(other, screen), 280, 100, 80, 50, 0, 0, 0x00FF00);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(other, xwindow, CWOverrideRedirect, &attributes);
    HWND handle = platform::ForeignXWindowHandle(xwindow);

    // Not mapped yet: no picture, not gone.
    XSync(other, False);
    platform::WindowGrab grab = platform::Display().GrabWindow(handle);
    EXPECT_FALSE(grab.picture);
    EXPECT_FALSE(grab.gone);

    XMapWindow(other, xwindow);
    XSync(other, False);
    GC gc = XCreateGC(other, xwindow, 0, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        XSetForeground(other, gc, 0xFF0000);
        XFillRectangle(other, xwindow, gc, 0, 0, 10, 10);
        XSync(other, False);
        grab = platform::Display().GrabWindow(handle);
        return grab.picture && grab.picture->Get(0, 0) == kRed && grab.picture->Get(20, 20) == Opaque(RGB(0, 255, 0));
    }))
        << "the other client's window never read back";
    EXPECT_EQ(grab.picture->Width(), 80);
    EXPECT_EQ(grab.picture->Height(), 50);
    EXPECT_EQ(grab.picture->Get(9, 9), kRed);
    EXPECT_EQ(grab.picture->Get(10, 10), Opaque(RGB(0, 255, 0)));
    EXPECT_EQ(grab.picture->Get(39, 49), Opaque(RGB(0, 255, 0)));  // the last column on the screen
    EXPECT_EQ(grab.picture->Get(40, 0), 0xFF000000u);  // off the screen: black
    XFreeGC(other, gc);

    // Destroyed by its client: gone, and no X error ends this process.
    XDestroyWindow(other, xwindow);
    XSync(other, False);
    grab = platform::Display().GrabWindow(handle);
    EXPECT_TRUE(grab.gone);
    EXPECT_FALSE(grab.picture);
    XCloseDisplay(other);
    // The connection still works.
    RedWithBlueChild windows;
    EXPECT_TRUE(PumpUntil([&] {
        PumpPending();
        auto top = platform::Display().GrabWindow(windows.top);
        return top.picture && top.picture->Get(0, 0) == kRed;
    }));
}

TEST_F(X11Grab, TheSettingPicksHeadlessWhereDisplayIsSet) {
    platform::SelectDisplay(nullptr);  // the next use chooses again
    unsetenv("DEZODU_DISPLAY");
    setenv("DISPLAY", m_server->Name().c_str(), 1);
    SetBackendSetting("headless");
    EXPECT_STREQ(platform::Display().Name(), "headless");
    SetBackendSetting("x11");
    platform::SelectDisplay(nullptr);
    EXPECT_STREQ(platform::Display().Name(), "x11");
}

}  // namespace
