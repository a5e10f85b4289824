// The X11 display under Xvfb: a shaped window shows on the X screen, read back as a
// screenshot; a paint sends only what it drew. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A paint that changes a small rectangle of a big window sends that rectangle only: one
// put of its pixels, through shared memory where the server offers MIT-SHM and as a plain
// image where it does not; and the screen shows the new pixels there and the old ones
// around them.
struct DamageCase {
    const char* name;
    std::vector<std::string> serverArgs;
    bool sharedMemory;
};

class X11Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(X11Damage, SmallInvalidationSendsOnlyThatRectangle) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 display is not tested";
    Xvfb server("320x240x24", GetParam().serverArgs);
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    auto display = platform::MakeX11Display(server.Name().c_str());
    ASSERT_TRUE(display) << "no connection to " << server.Name();
    platform::SelectDisplay(std::move(display));
    EXPECT_EQ(platform::Display().Presented().sharedMemory, GetParam().sharedMemory);

    COLORREF colour = RGB(0, 0, 255);
    VisibleWindow window(0, WS_POPUP, RECT{20, 30, 220, 130}, [&](HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        return SolidPainter(colour)(hwnd, message, w, l);
    });
    ShowWindow(window, SW_SHOW);
    const auto blue = Opaque(RGB(0, 0, 255));
    const auto red = Opaque(RGB(255, 0, 0));
    ASSERT_TRUE(PumpUntil(
        [&] {
            PumpPending();
            auto screen = platform::Display().Screenshot();
            return screen && screen->Get(21, 31) == blue && screen->Get(219, 129) == blue;
        },
        5000))
        << "the window never showed";
    PumpPending();  // the exposure of the mapping

    const platform::PresentStats before = platform::Display().Presented();
    colour = RGB(255, 0, 0);
    const RECT small{10, 20, 30, 60};
    InvalidateRect(window, &small, FALSE);
    UpdateWindow(window);
    const platform::PresentStats after = platform::Display().Presented();
    EXPECT_EQ(after.puts - before.puts, 1u);
    EXPECT_EQ(after.pixels - before.pixels, 20u * 40u);

    std::shared_ptr<platform::Surface> screen;
    ASSERT_TRUE(PumpUntil(
        [&] {
            screen = platform::Display().Screenshot();
            return screen && screen->Get(20 + 10, 30 + 20) == red;
        },
        5000))
        << "the changed rectangle never showed";
    EXPECT_EQ(screen->Get(20 + 29, 30 + 59), red);
    EXPECT_EQ(screen->Get(20 + 9, 30 + 20), blue);
    EXPECT_EQ(screen->Get(20 + 30, 30 + 59), blue);
    EXPECT_EQ(screen->Get(20 + 29, 30 + 60), blue);

    DestroyWindow(window);
    platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));  // closes the connection before Xvfb ends
}

INSTANTIATE_TEST_SUITE_P(Servers, X11Damage,
                         ::testing::Values(DamageCase{"SharedMemory", {}, true},
                                           DamageCase{"PlainImages", {"-extension", "MIT-SHM"}, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
