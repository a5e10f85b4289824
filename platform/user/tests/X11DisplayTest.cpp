// The X11 display under Xvfb: a shaped window shows on the X screen, read back as a
// screenshot; a paint sends only what it drew; a colour-keyed window's shape follows its
// keyed pixels. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/Xvfb.h"

using namespace testing_support;

namespace {

// Each test's own Xvfb with our X11 display on it, and the headless display again after the
// test, which closes the connection before the server ends. Skipped where Xvfb is missing.
class X11DisplayOnXvfb : public ::testing::Test {
protected:
    virtual std::vector<std::string> ServerArguments() const { return {}; }
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 display is not tested";
        m_server = std::make_unique<Xvfb>("320x240x24", ServerArguments());
        ASSERT_FALSE(m_server->Name().empty()) << "Xvfb did not start";
        auto display = platform::MakeX11Display(m_server->Name().c_str());
        ASSERT_TRUE(display) << "no connection to " << m_server->Name();
        platform::SelectDisplay(std::move(display));
    }
    void TearDown() override {
        if (m_server) platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));
    }

private:
    std::unique_ptr<Xvfb> m_server;
};

class X11Display : public X11DisplayOnXvfb {};

TEST_F(X11Display, ShapedWindowShowsOnTheScreen) {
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

class X11Damage : public X11DisplayOnXvfb, public ::testing::WithParamInterface<DamageCase> {
protected:
    std::vector<std::string> ServerArguments() const override { return GetParam().serverArgs; }
};

TEST_P(X11Damage, SmallInvalidationSendsOnlyThatRectangle) {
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
}

// A colour-keyed window on the screen: a paint that puts the key colour where the skin was
// cuts the window there (the root shows through); a paint that leaves the keyed pixels as
// they were reads only what it drew and sets no new shape.
TEST_F(X11Display, ColourKeyedWindowIsReshapedOnlyByPaintsThatChangeItsKeyedPixels) {

    constexpr COLORREF kKey = RGB(255, 0, 255);
    COLORREF skin = RGB(0, 0, 255);
    std::vector<RECT> holes{RECT{10, 10, 30, 30}};
    VisibleWindow window(WS_EX_LAYERED, WS_POPUP, RECT{20, 30, 220, 130},
                         [&](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> LRESULT {
                             if (message != WM_PAINT) return DefWindowProcW(hwnd, message, w, l);
                             PAINTSTRUCT ps;
                             HDC hdc = BeginPaint(hwnd, &ps);
                             HBRUSH brush = CreateSolidBrush(skin);
                             HBRUSH key = CreateSolidBrush(kKey);
                             FillRect(hdc, &ps.rcPaint, brush);
                             for (const RECT& hole : holes) FillRect(hdc, &hole, key);
                             DeleteObject(brush);
                             DeleteObject(key);
                             EndPaint(hwnd, &ps);
                             return 0;
                         });
    ASSERT_TRUE(SetLayeredWindowAttributes(window, kKey, 255, LWA_COLORKEY));
    ShowWindow(window, SW_SHOW);
    const auto black = 0xFF000000u;
    std::shared_ptr<platform::Surface> screen;
    auto shows = [&](POINT at, std::uint32_t pixel) {
        return PumpUntil(
            [&] {
                PumpPending();
                screen = platform::Display().Screenshot();
                return screen && screen->Get(at.x, at.y) == pixel;
            },
            30000);
    };
    ASSERT_TRUE(shows(POINT{20 + 50, 30 + 50}, Opaque(skin))) << "the window never showed";
    EXPECT_EQ(screen->Get(20 + 20, 30 + 20), black);  // the hole

    // A new colour on the skin: the keyed pixels stay as they were.
    platform::PresentStats before = platform::Display().Presented();
    skin = RGB(255, 0, 0);
    const RECT recoloured{100, 20, 140, 60};
    InvalidateRect(window, &recoloured, FALSE);
    UpdateWindow(window);
    platform::PresentStats after = platform::Display().Presented();
    EXPECT_EQ(after.shapes - before.shapes, 0u);
    EXPECT_EQ(after.shapePixelsRead - before.shapePixelsRead, 40u * 40u);
    ASSERT_TRUE(shows(POINT{20 + 120, 30 + 40}, Opaque(skin))) << "the new colour never showed";
    EXPECT_EQ(screen->Get(20 + 20, 30 + 20), black);

    // A second hole: the window is cut there, the first hole stays, the skin around it too.
    before = after;
    holes.push_back(RECT{150, 60, 170, 80});
    const RECT cut{145, 55, 175, 85};
    InvalidateRect(window, &cut, FALSE);
    UpdateWindow(window);
    after = platform::Display().Presented();
    EXPECT_EQ(after.shapes - before.shapes, 1u);
    EXPECT_EQ(after.shapePixelsRead - before.shapePixelsRead, 30u * 30u);
    ASSERT_TRUE(shows(POINT{20 + 160, 30 + 70}, black)) << "the second hole never showed";
    EXPECT_EQ(screen->Get(20 + 20, 30 + 20), black);
    EXPECT_EQ(screen->Get(20 + 146, 30 + 56), Opaque(skin));
    EXPECT_EQ(screen->Get(20 + 50, 30 + 50), Opaque(RGB(0, 0, 255)));

    DestroyWindow(window);
}

// A skinned window (the key colour but for a band of its own artwork and a grid of child
// controls) is repainted whole, the window first (it erases everything to the key) and its
// controls after: between the two the screen still shows the controls, neither a cut where
// they are nor the key colour (not even when the window is exposed while it paints), and the
// window's shape is never changed, since the finished paints leave the same pixels.
TEST_F(X11Display, ColourKeyedWindowIsNotShownHalfPainted) {

    constexpr COLORREF kKey = RGB(255, 0, 255);
    const RECT band{0, 0, 200, 20};
    bool exposeMidPaint = false;
    VisibleWindow window(WS_EX_LAYERED, WS_POPUP, RECT{20, 30, 220, 130},
                         [&](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> LRESULT {
                             if (message != WM_PAINT) return DefWindowProcW(hwnd, message, w, l);
                             PAINTSTRUCT ps;
                             HDC hdc = BeginPaint(hwnd, &ps);
                             HBRUSH key = CreateSolidBrush(kKey);
                             HBRUSH skin = CreateSolidBrush(RGB(0, 128, 0));
                             FillRect(hdc, &ps.rcPaint, key);
                             if (exposeMidPaint) platform::Display().SurfaceChanged(hwnd);  // as an exposure does
                             FillRect(hdc, &band, skin);
                             DeleteObject(key);
                             DeleteObject(skin);
                             EndPaint(hwnd, &ps);
                             return 0;
                         });
    std::vector<std::unique_ptr<VisibleWindow>> controls;
    for (LONG row = 0; row < 4; ++row)
        for (LONG column = 0; column < 10; ++column) {
            const RECT at{10 + column * 18, 30 + row * 16, 20 + column * 18, 40 + row * 16};
            controls.push_back(std::make_unique<VisibleWindow>(0, WS_CHILD | WS_VISIBLE, at,
                                                               SolidPainter(RGB(0, 0, 255)), window));
        }
    const HWND control = *controls[14];  // the second row's fifth
    ASSERT_TRUE(SetLayeredWindowAttributes(window, kKey, 255, LWA_COLORKEY));
    ShowWindow(window, SW_SHOW);
    const auto black = 0xFF000000u;
    const auto blue = Opaque(RGB(0, 0, 255));
    const POINT inControl{20 + 10 + 4 * 18 + 5, 30 + 30 + 16 + 5};
    std::shared_ptr<platform::Surface> screen;
    ASSERT_TRUE(PumpUntil(
        [&] {
            PumpPending();
            screen = platform::Display().Screenshot();
            return screen && screen->Get(inControl.x, inControl.y) == blue &&
                   screen->Get(20 + 10, 30 + 10) == Opaque(RGB(0, 128, 0)) && screen->Get(20 + 5, 30 + 50) == black;
        },
        30000))
        << "the window never showed";

    const platform::PresentStats before = platform::Display().Presented();
    InvalidateRect(window, nullptr, TRUE);
    // The window's own paint only: its control still waits for its paint.
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    exposeMidPaint = true;
    DispatchMessageW(&msg);
    exposeMidPaint = false;
    RECT pending{};
    ASSERT_TRUE(GetUpdateRect(control, &pending, FALSE)) << "the control was painted with its window";
    screen = platform::Display().Screenshot();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->Get(inControl.x, inControl.y), blue) << "the window showed half painted";
    EXPECT_EQ(platform::Display().Presented().shapes - before.shapes, 0u);

    PumpPending();
    screen = platform::Display().Screenshot();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->Get(inControl.x, inControl.y), blue);
    EXPECT_EQ(screen->Get(20 + 5, 30 + 50), black);
    EXPECT_EQ(platform::Display().Presented().shapes - before.shapes, 0u);

    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Servers, X11Damage,
                         ::testing::Values(DamageCase{"SharedMemory", {}, true},
                                           DamageCase{"PlainImages", {"-extension", "MIT-SHM"}, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
