// Where the pointer is over a window: headless from the input delivered, and, under Xvfb,
// X11 asked of the X server for our windows and for a window of another X client.
#include <gtest/gtest.h>

#include <string>

#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/Xvfb.h"

// Xlib last: its macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace testing_support;

namespace {

// A popup at (10, 10), 60 x 40, with a child at (30, 20), 20 x 10.
struct TopWithChild {
    // Declared before the child because the child's constructor takes it as parent. The child's
    // rectangle is relative to the popup, so on the screen it starts at (10 + 30, 10 + 20) = (40,
    // 30) and covers x 40 to 59, y 30 to 39.
    VisibleWindow top{0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 70, 50}, SolidPainter(RGB(255, 0, 0))};
    VisibleWindow child{0, WS_CHILD | WS_VISIBLE, RECT{30, 20, 50, 30}, SolidPainter(RGB(0, 0, 255)), top};
};

// What one pointer query should answer. The left button is checked even when the pointer is
// elsewhere, as its state belongs to the pointer and not to the window.
struct Expected {
    bool over;
    POINT at;  // checked only when over
    bool left;
};

// Positions count from the window's own corner: screen (45, 35) is (35, 25) in the popup at (10,
// 10) and (5, 5) in the child at (40, 30). The check that the window is not gone applies to every
// call, so a destroyed window must be tested directly.
void ExpectPointer(HWND hwnd, const Expected& expected) {
    const platform::WindowPointer pointer = platform::Display().PointerOver(hwnd);
    EXPECT_FALSE(pointer.gone);
    EXPECT_EQ(pointer.over, expected.over);
    EXPECT_EQ(pointer.leftButton, expected.left);
    if (expected.over) {
        EXPECT_EQ(pointer.at.x, expected.at.x);
        EXPECT_EQ(pointer.at.y, expected.at.y);
    }
}

TEST(WindowPointer, HeadlessFollowsTheInputDelivered) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));
    TopWithChild windows;
    PumpPending();
    struct Case {
        const char* what;
        POINT screen;
        UINT message;
        WPARAM keys;
        Expected top, child;
    };
    // The rows run in order on the same windows, and each starts from the pointer and buttons the
    // last one left. The edges of a rectangle on the right and bottom are outside it: the popup
    // ends at pixel (69, 49), which is (59, 39) from its corner. The press with no MK_LBUTTON must
    // still count as a held button, so the message itself matters as well as the key state.
    const Case cases[] = {
        {"over the popup only", {15, 12}, WM_MOUSEMOVE, 0, {true, {5, 2}, false}, {false, {}, false}},
        {"over the child", {45, 35}, WM_MOUSEMOVE, 0, {true, {35, 25}, false}, {true, {5, 5}, false}},
        {"pressed", {45, 35}, WM_LBUTTONDOWN, MK_LBUTTON, {true, {35, 25}, true}, {true, {5, 5}, true}},
        {"dragged off the windows", {100, 100}, WM_MOUSEMOVE, MK_LBUTTON, {false, {}, true}, {false, {}, true}},
        {"released off the windows", {100, 100}, WM_LBUTTONUP, 0, {false, {}, false}, {false, {}, false}},
        {"last pixel of the popup", {69, 49}, WM_MOUSEMOVE, 0, {true, {59, 39}, false}, {false, {}, false}},
        {"a press without the key state", {12, 12}, WM_LBUTTONDOWN, 0, {true, {2, 2}, true}, {false, {}, true}},
        {"a release", {12, 12}, WM_LBUTTONUP, 0, {true, {2, 2}, false}, {false, {}, false}},
        {"the right button is not the left", {12, 12}, WM_RBUTTONDOWN, MK_RBUTTON, {true, {2, 2}, false},
         {false, {}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DeliverMouse(c.screen, c.message, c.keys);
        ExpectPointer(windows.top, c.top);
        ExpectPointer(windows.child, c.child);
    }
    // Ends the press of the last row, so the rest runs with no button held.
    platform::DeliverMouse(POINT{12, 12}, WM_RBUTTONUP, 0);

    // A window above covers part of the popup: the pointer there is over the cover.
    VisibleWindow cover(0, WS_POPUP | WS_VISIBLE, RECT{40, 30, 80, 60}, SolidPainter(RGB(0, 255, 0)));
    // This point lies in the child and in the cover, which spans x 40 to 79 and y 30 to 59, so
    // both of our windows lose the pointer.
    platform::DeliverMouse(POINT{45, 35}, WM_MOUSEMOVE, 0);
    ExpectPointer(windows.top, {false, {}, false});
    ExpectPointer(windows.child, {false, {}, false});
    // Left of the cover, where the popup is still the topmost window.
    platform::DeliverMouse(POINT{15, 12}, WM_MOUSEMOVE, 0);
    ExpectPointer(windows.top, {true, {5, 2}, false});

    // Hidden: the pointer is never over it.
    ShowWindow(windows.top, SW_HIDE);
    // No input came since the pointer was at (15, 12), so only the hiding can have changed the
    // answer.
    ExpectPointer(windows.top, {false, {}, false});

    // The handle value is kept to ask about it once its window is destroyed. A hidden window was
    // merely not under the pointer; a destroyed, null or unknown one is reported as gone.
    HWND top = windows.top;
    DestroyWindow(top);
    EXPECT_TRUE(platform::Display().PointerOver(top).gone);
    EXPECT_TRUE(platform::Display().PointerOver(nullptr).gone);
    EXPECT_TRUE(platform::Display().PointerOver(platform::ForeignXWindowHandle(0x400001)).gone);  // no X server
}

// Under Xvfb: the X11 display, and another client that moves the pointer with XTest.
class X11Pointer : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        m_server = std::make_unique<Xvfb>("320x240x24");
        ASSERT_FALSE(m_server->Name().empty()) << "Xvfb did not start";
        auto display = platform::MakeX11Display(m_server->Name().c_str());
        ASSERT_TRUE(display) << "no connection to " << m_server->Name();
        platform::SelectDisplay(std::move(display));
        // A second connection to the same server, so its windows belong to another client and its
        // pointer moves reach our display only through the server.
        m_other = XOpenDisplay(m_server->Name().c_str());
        ASSERT_NE(m_other, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(m_other, &event, &error, &major, &minor)) << "Xvfb without XTEST";
    }
    // Runs after a skipped or failed SetUp too, when the second connection may never have been
    // opened.
    void TearDown() override {
        if (m_other != nullptr) XCloseDisplay(m_other);
        platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));  // closes the connection before Xvfb ends
    }

    void Move(int x, int y) {
        // The last argument is a delay in milliseconds, and CurrentTime is 0, so the move is
        // immediate. XSync then waits until the server has handled it; without that the request
        // could still sit in Xlib's buffer when our display asks for the pointer.
        XTestFakeMotionEvent(m_other, DefaultScreen(m_other), x, y, CurrentTime);
        XSync(m_other, False);
    }
    void Button(bool down) {
        XTestFakeButtonEvent(m_other, 1, down ? True : False, CurrentTime);
        XSync(m_other, False);
    }
    // A mapped window of the other client; override-redirect, as no window manager runs.
    ::Window OtherWindow(int x, int y, int width, int height) {
        // With a border width of 0 the window covers exactly width by height pixels from (x, y),
        // which the edge checks rely on.
        const ::Window xwindow = XCreateSimpleWindow(m_other, RootWindow(m_other, DefaultScreen(m_other)), x, y,
                                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                                                     0x00FF00);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(m_other, xwindow, CWOverrideRedirect, &attributes);
        XMapWindow(m_other, xwindow);
        XSync(m_other, False);
        return xwindow;
    }

    std::unique_ptr<Xvfb> m_server;
    ::Display* m_other = nullptr;
};

TEST_F(X11Pointer, OurWindowAndItsChild) {
    TopWithChild windows;
    // Mapping takes effect in the server some time after the request, so the pointer is not asked
    // for until the window can be grabbed.
    ASSERT_TRUE(PumpUntil([&] {
        PumpPending();
        return platform::Display().GrabWindow(windows.top).picture != nullptr;
    }))
        << "the window never showed";
    Move(45, 35);
    ExpectPointer(windows.top, {true, {35, 25}, false});
    ExpectPointer(windows.child, {true, {5, 5}, false});
    Button(true);
    ExpectPointer(windows.child, {true, {5, 5}, true});
    // Leaves the child but not the popup with the button still down: both report the button, only
    // the popup the position.
    Move(15, 12);
    ExpectPointer(windows.top, {true, {5, 2}, true});
    ExpectPointer(windows.child, {false, {}, true});
    Button(false);
    Move(200, 200);
    ExpectPointer(windows.top, {false, {}, false});

    // A window of another client above ours covers it.
    const ::Window cover = OtherWindow(40, 30, 40, 30);
    Move(45, 35);
    ExpectPointer(windows.top, {false, {}, false});
    ExpectPointer(windows.child, {false, {}, false});
    XDestroyWindow(m_other, cover);
    XSync(m_other, False);
    // The pointer has not moved since the cover was destroyed, so the answer has to follow the
    // present stacking and not the last motion.
    ExpectPointer(windows.child, {true, {5, 5}, false});

    HWND top = windows.top;
    DestroyWindow(top);
    EXPECT_TRUE(platform::Display().PointerOver(top).gone);
}

TEST_F(X11Pointer, AWindowOfAnotherXClient) {
    const ::Window watched = OtherWindow(50, 60, 100, 80);
    const HWND handle = platform::ForeignXWindowHandle(watched);
    Move(60, 70);
    ExpectPointer(handle, {true, {10, 10}, false});
    Button(true);
    // The last pixel inside: 50 + 100 - 1 = 149 and 60 + 80 - 1 = 139, which is (99, 79) from the
    // window's corner.
    Move(149, 139);
    ExpectPointer(handle, {true, {99, 79}, true});
    Move(150, 140);  // just off it
    ExpectPointer(handle, {false, {}, true});
    Button(false);

    // A child window of the client is part of it; a window above it is not.
    const ::Window inner = XCreateSimpleWindow(m_other, watched, 10, 10, 20, 20, 0, 0, 0xFF0000);
    // Not synced here: OtherWindow syncs the same connection next, which carries this request
    // along.
    XMapWindow(m_other, inner);
    const ::Window cover = OtherWindow(120, 60, 50, 50);
    // Inside the inner window, which covers x 60 to 79 and y 70 to 89 on the screen, yet the
    // position still counts from the watched window: 65 - 50 and 75 - 60.
    Move(65, 75);
    ExpectPointer(handle, {true, {15, 15}, false});
    // In the watched window at (80, 10) but under the cover, which starts at x 120. Once the cover
    // is unmapped the same point counts again without a move.
    Move(130, 70);
    ExpectPointer(handle, {false, {}, false});
    XUnmapWindow(m_other, cover);
    XSync(m_other, False);
    ExpectPointer(handle, {true, {80, 10}, false});

    XDestroyWindow(m_other, watched);
    XSync(m_other, False);
    EXPECT_TRUE(platform::Display().PointerOver(handle).gone);
}

}  // namespace
