// The X11 display under Xvfb: a shaped window shows on the X screen, read back as a
// screenshot. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/Xvfb.h"

using namespace testing_support;

namespace {

TEST(X11Display, ShapedWindowShowsOnTheScreen) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 display is not tested";
    Xvfb server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    auto display = platform::MakeX11Display(server.Name().c_str());
    ASSERT_TRUE(display) << "no connection to " << server.Name();
    platform::SelectDisplay(std::move(display));
    EXPECT_STREQ(platform::Display().Name(), "x11");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);

    VisibleWindow window(0, WS_POPUP, RECT{20, 30, 120, 110}, SolidPainter(RGB(0, 0, 255)));
    // An L shape: the top band and the left column.
    HRGN shape = CreateRectRgn(0, 0, 100, 20);
    HRGN column = CreateRectRgn(0, 20, 30, 80);
    CombineRgn(shape, shape, column, RGN_OR);
    DeleteObject(column);
    ASSERT_TRUE(SetWindowRgn(window, shape, FALSE));
    ShowWindow(window, SW_SHOW);

    std::shared_ptr<platform::Surface> screen;
    const auto blue = Opaque(RGB(0, 0, 255));
    ASSERT_TRUE(PumpUntil(
        [&] {
            PumpPending();
            screen = platform::Display().Screenshot();
            return screen && screen->Get(30, 40) == blue && screen->Get(30, 100) == blue;
        },
        5000))
        << "the window never showed";
    EXPECT_EQ(screen->Get(110, 35), blue);     // top band
    EXPECT_EQ(screen->Get(100, 90), 0xFF000000u);  // cut away: the black root shows
    EXPECT_EQ(screen->Get(5, 5), 0xFF000000u);

    ShowWindow(window, SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return platform::Display().Screenshot()->Get(30, 40) == 0xFF000000u; }, 5000));
    DestroyWindow(window);
    platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));  // closes the connection before Xvfb ends
}

}  // namespace
