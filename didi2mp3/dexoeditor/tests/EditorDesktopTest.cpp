// The track editor as a user starts it on a desktop: the real didieditor program on Xvfb
// with openbox, driven by the real pointer through the X server (XTest). Its frame carries
// the program's icon for the window manager, leaves its place to the window manager, and
// dragging the bottom-right corner or the bottom edge, where the status bar lies, makes it
// taller. Skipped where Xvfb or openbox is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/WindowManagerSession.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace testing_support;

namespace {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry GeometryOf(::Display* client, ::Window window) {
    Geometry g;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(client, window, &attributes) == 0) return g;
    ::Window child = 0;
    XTranslateCoordinates(client, window, DefaultRootWindow(client), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

// The left button pressed at `from`, the pointer moved to `to` in steps, released there.
void Drag(::Display* client, int fromX, int fromY, int toX, int toY) {
    const int screen = DefaultScreen(client);
    XTestFakeMotionEvent(client, screen, fromX, fromY, CurrentTime);
    XSync(client, False);
    PumpPending();
    usleep(50000);
    XTestFakeButtonEvent(client, 1, True, CurrentTime);
    XSync(client, False);
    for (int step = 1; step <= 10; ++step) {
        PumpPending();
        usleep(30000);  // the program follows each step
        XTestFakeMotionEvent(client, screen, fromX + (toX - fromX) * step / 10, fromY + (toY - fromY) * step / 10,
                             CurrentTime);
        XSync(client, False);
    }
    usleep(50000);
    XTestFakeButtonEvent(client, 1, False, CurrentTime);
    XSync(client, False);
}

TEST(EditorOnADesktop, FrameCarriesTheIconAndGrowsTallerByTheStatusBarCornerAndEdge) {
    for (const char* program : {"Xvfb", "openbox"})
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    WindowManagerSession session(true, "1280x1024x24");
    ASSERT_TRUE(session.Ready()) << "Xvfb with openbox did not start";
    // As a user's desktop runs it: on the X server, without a sound card.
    setenv("DEZODU_DISPLAY", "x11", 1);
    setenv("DEZODU_AUDIO_OUTPUT", "null", 1);
    BackgroundProgram editor({DIDIEDITOR_PATH});
    ASSERT_TRUE(editor.Started());
    const ::Window frame = session.ManagedWindow(editor.Pid(), "DidiEditor");
    ASSERT_NE(frame, 0u) << "the editor's frame never reached the window manager";

    // Icon 128 at its size: 32 x 32.
    const auto icon = session.Windows(frame, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u) << "no _NET_WM_ICON";
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);
    EXPECT_EQ(icon[2 + 16 * 32 + 16] >> 24 & 0xFF, 0xFFu);  // the tile's middle is opaque

    // Where it shows is openbox's choice: the frame asks for no place of its own.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(session.client, frame, &hints, &supplied), 0);
    EXPECT_EQ(hints.flags & (USPosition | PPosition), 0) << "the frame asked for " << hints.x << "," << hints.y;

    Geometry before;
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] {
        before = GeometryOf(session.client, frame);
        return before.width > 100 && before.height > 100;
    }));
    // Inside the status bar's bottom-right square, a little in from the corner.
    const int cornerX = before.x + before.width - 6;
    const int cornerY = before.y + before.height - 6;
    Drag(session.client, cornerX, cornerY, cornerX + 30, cornerY + 60);
    // The frame follows the pointer to the drag's end: 30 wider, 60 taller, where it was.
    Geometry after;
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        after = GeometryOf(session.client, frame);
        return after.width == before.width + 30 && after.height == before.height + 60;
    })) << before.width << " x " << before.height << " -> " << after.width << " x " << after.height;
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);

    // The status bar's lowest pixels, in the middle: the bottom edge, taller only.
    const Geometry wide = after;
    const int edgeX = wide.x + wide.width / 2;
    const int edgeY = wide.y + wide.height - 2;
    Drag(session.client, edgeX, edgeY, edgeX + 30, edgeY + 40);
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        after = GeometryOf(session.client, frame);
        return after.height == wide.height + 40;
    })) << "height " << wide.height << " -> " << after.height;
    EXPECT_EQ(after.width, wide.width);
    EXPECT_EQ(after.x, wide.x);
    EXPECT_EQ(after.y, wide.y);
}

}  // namespace
