// Visible windows on the headless display: painting, composing, layering, regions,
// hit testing, the move and size loops, focus, capture and z-order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gdi/Png.h"
#include "testing/TempDir.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

// COLORREF keeps red in its low byte, while the surface pixels read back below keep blue there and
// red in bits 16 to 23. Pass these constants through Opaque before comparing them with a pixel.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
// Already a pixel value, with alpha 0xFF over black, so it is compared without Opaque. It is what
// the screen reads wherever no window shows.
constexpr std::uint32_t kDesktop = 0xFF000000u;

class DisplayTest : public ::testing::Test {
protected:
    // A new display for each test, so a test starts with none of the pixels of the one before. The
    // window rectangles and points in the tests are chosen to fit 200 by 150.
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(200, 150)); }
    // Pending messages are served first, because a window that is only invalidated still shows its
    // old pixels until its WM_PAINT has run. Call it on the thread that created the windows, since
    // the paints wait in that thread's queue.
    static std::shared_ptr<platform::Surface> Screen() {
        PumpPending();
        return platform::Display().Screenshot();
    }
};

// A picture of the expected screen, filled rectangle by rectangle.
class Expected {
public:
    // Starts as bare desktop. Later fills overwrite earlier ones, so a test must fill from the
    // back window to the front one.
    Expected(int width, int height) : m_surface(platform::Surface::Create(width, height)) {
        Fill(RECT{0, 0, width, height}, kDesktop);
    }
    // Right and bottom are exclusive, as in all RECTs, and pixels outside the surface are skipped.
    // On a 200 by 150 surface, {190, 140, 210, 160} sets x 190 to 199 and y 140 to 149.
    void Fill(RECT r, std::uint32_t pixel) {
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                if (m_surface->Contains(x, y)) m_surface->Set(x, y, pixel);
    }
    // The first pixel that differs, as text, or empty.
    std::string Compare(const platform::Surface& actual) const {
        // Goes row by row, so the pixel reported is the topmost difference, and the leftmost one
        // in its row. The loop takes its bounds from the expected picture, so the actual one must
        // cover at least that area.
        for (int y = 0; y < m_surface->Height(); ++y)
            for (int x = 0; x < m_surface->Width(); ++x)
                if (actual.Get(x, y) != m_surface->Get(x, y)) {
                    // Roomy enough: a line such as "at (199, 149): FF00FF00, expected FF0000FF"
                    // takes 42 characters plus the terminator.
                    char text[96];
                    std::snprintf(text, sizeof text, "at (%d, %d): %08X, expected %08X", x, y, actual.Get(x, y),
                                  m_surface->Get(x, y));
                    return text;
                }
        // Tests compare the result with "" instead of checking a bool, so that a failure prints
        // the place and both pixel values.
        return {};
    }

private:
    std::shared_ptr<platform::Surface> m_surface;
};

TEST_F(DisplayTest, WindowDrawnHeadlessMatchesExpectedPicture) {
    // A popup painted red with a blue frame, a green child, and a clipped grandchild.
    VisibleWindow top(0, WS_POPUP | WS_VISIBLE, RECT{10, 20, 90, 80},
                      [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                          if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
                          PAINTSTRUCT ps;
                          // BeginPaint also takes the window's update region away. A handler that
                          // returned without it would leave the region in place and be asked to
                          // paint again and again.
                          HDC hdc = BeginPaint(hwnd, &ps);
                          HBRUSH red = CreateSolidBrush(kRed);
                          HBRUSH blue = CreateSolidBrush(kBlue);
                          RECT client;
                          GetClientRect(hwnd, &client);
                          FillRect(hdc, &client, red);
                          // The frame is one pixel wide and lies inside the rectangle, so it has
                          // to be drawn after the fill or the red would cover it.
                          FrameRect(hdc, &client, blue);
                          DeleteObject(red);
                          DeleteObject(blue);
                          EndPaint(hwnd, &ps);
                          return 0;
                      });
    // Child rectangles are relative to the parent's client area. The popup has no border and sits
    // at (10, 20), so this child covers {30, 30, 50, 50} on the screen.
    VisibleWindow child(0, WS_CHILD | WS_VISIBLE, RECT{20, 10, 40, 30}, SolidPainter(kGreen), top);
    // Half outside its parent: only the part inside shows.
    VisibleWindow grandchild(0, WS_CHILD | WS_VISIBLE, RECT{15, 15, 30, 30}, SolidPainter(kBlue), child);
    ASSERT_NE(static_cast<HWND>(grandchild), nullptr);

    auto screen = Screen();
    ASSERT_TRUE(screen);
    Expected expected(200, 150);
    // The whole window goes in as blue and then all but a one-pixel rim as red, which leaves the
    // frame that FrameRect draws.
    expected.Fill(RECT{10, 20, 90, 80}, Opaque(kBlue));
    expected.Fill(RECT{11, 21, 89, 79}, Opaque(kRed));
    expected.Fill(RECT{30, 30, 50, 50}, Opaque(kGreen));
    // The grandchild starts at 30 + 15 = 45 and would reach 60, but its parent ends at 50, so a 5
    // by 5 corner is left.
    expected.Fill(RECT{45, 45, 50, 50}, Opaque(kBlue));
    EXPECT_EQ(expected.Compare(*screen), "");

    // Saved as a PNG, the picture reads back the same.
    TempDir dir;
    const std::string path = (dir.Path() / "screen.png").string();
    // PNG is lossless, so the loaded picture can be held against the same expected pixels without
    // a tolerance.
    ASSERT_TRUE(platform::SavePicturePng(*screen, path));
    auto loaded = platform::LoadPngFile(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(expected.Compare(*loaded), "");
    // One window alone.
    auto pixels = platform::WindowPixels(child);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->Width(), 20);
    EXPECT_EQ(pixels->Get(0, 0), Opaque(kGreen));
    EXPECT_EQ(pixels->Get(19, 19), Opaque(kBlue));

    // Moving the child repaints the parent where it was.
    MoveWindow(child, 50, 10, 20, 20, TRUE);
    screen = Screen();
    EXPECT_EQ(screen->Get(35, 35), Opaque(kRed));
    EXPECT_EQ(screen->Get(65, 35), Opaque(kGreen));
    // Hidden windows leave the screen.
    ShowWindow(top, SW_HIDE);
    screen = Screen();
    EXPECT_EQ(screen->Get(50, 50), kDesktop);
}

// A child placed over an overlapping sibling with HWND_TOP (a page over a tab control) is
// drawn above it with its own children, also after the sibling below repaints by itself.
TEST_F(DisplayTest, ChildPlacedOnTopOfAnOverlappingSiblingIsDrawnAboveIt) {
    // Both creation orders must give the same picture, so that it follows from the HWND_TOP call
    // and not from which sibling was created first.
    for (const bool pageFirst : {true, false}) {
        SCOPED_TRACE(pageFirst ? "the page created before the sibling" : "the page created after the sibling");
        VisibleWindow top(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, SolidPainter(kRed));
        // Held by pointer so that the page can be created on either side of the sibling within one
        // scope. The item is declared after the page and therefore destroyed before its parent.
        std::unique_ptr<VisibleWindow> page;
        std::unique_ptr<VisibleWindow> item;
        auto makePage = [&] {
            // The page starts hidden and only 10 by 10, too small for its item, which reaches to
            // (25, 15). The later SetWindowPos thus has to show, enlarge and raise the page and
            // bring out the whole item in one step.
            page = std::make_unique<VisibleWindow>(0, WS_CHILD, RECT{0, 0, 10, 10}, SolidPainter(kBlue), top);
            item = std::make_unique<VisibleWindow>(0, WS_CHILD | WS_VISIBLE, RECT{5, 5, 25, 15},
                                                   SolidPainter(kMagenta), *page);
        };
        if (pageFirst) makePage();
        VisibleWindow tabs(0, WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 90}, SolidPainter(kGreen), top);
        if (!pageFirst) makePage();
        // The last four numbers are position and size, so the page covers {20, 30, 80, 80}.
        // Without SWP_NOZORDER among the flags, HWND_TOP takes effect.
        SetWindowPos(*page, HWND_TOP, 20, 30, 60, 50, SWP_SHOWWINDOW);

        Expected expected(200, 150);
        expected.Fill(RECT{0, 0, 100, 100}, Opaque(kRed));
        expected.Fill(RECT{10, 10, 90, 90}, Opaque(kGreen));
        expected.Fill(RECT{20, 30, 80, 80}, Opaque(kBlue));
        // The item moves with its page: 20 + 5 = 25 and 30 + 5 = 35, at its full 20 by 10 now that
        // the page is large enough.
        expected.Fill(RECT{25, 35, 45, 45}, Opaque(kMagenta));
        EXPECT_EQ(expected.Compare(*Screen()), "");
        const auto picture = platform::Display().GrabWindow(*item).picture;
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Get(0, 0), Opaque(kMagenta));

        InvalidateRect(tabs, nullptr, TRUE);  // the sibling below repaints all of itself
        EXPECT_EQ(expected.Compare(*Screen()), "");
        // In the sibling's client coordinates; on the screen this is {40, 30, 70, 50}. It crosses
        // the right end of the item, x 40 to 44, so a repaint that ignored the windows above would
        // leave green over both the page and the item.
        const RECT part{30, 20, 60, 40};  // and a part that the page covers only in part
        InvalidateRect(tabs, &part, TRUE);
        EXPECT_EQ(expected.Compare(*Screen()), "");
    }
}

TEST_F(DisplayTest, PaintMessagesFollowUpdateRegion) {
    int paints = 0;
    int erases = 0;
    RECT painted{};
    // Created without WS_VISIBLE, so the counters can first show that a hidden window gets no
    // paint at all.
    VisibleWindow window(0, WS_POPUP, RECT{0, 0, 50, 50},
                         [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                             // Only counted, then passed on to the default procedure. The message
                             // arrives from within BeginPaint when the invalid area was marked for
                             // erasing, so the two counters can advance separately.
                             if (message == WM_ERASEBKGND) ++erases;
                             if (message == WM_PAINT) {
                                 ++paints;
                                 PAINTSTRUCT ps;
                                 BeginPaint(hwnd, &ps);
                                 // The bounding box of the area to paint, in client coordinates.
                                 // It is read between BeginPaint and EndPaint, while the structure
                                 // is valid.
                                 painted = ps.rcPaint;
                                 EndPaint(hwnd, &ps);
                                 return 0;
                             }
                             return DefWindowProcW(hwnd, message, wParam, lParam);
                         });
    PumpPending();
    EXPECT_EQ(paints, 0);  // hidden windows are not painted
    ShowWindow(window, SW_SHOW);
    PumpPending();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(erases, 1);

    RECT part{5, 6, 10, 12};
    // FALSE asks for no background erase, which is why the paint count goes to 2 below while the
    // erase count stays at 1.
    InvalidateRect(window, &part, FALSE);
    RECT update{};
    // Has to come before the pump, since painting empties the update region. The FALSE here only
    // keeps the query itself from erasing the background.
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
    PumpPending();
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(erases, 1);
    EXPECT_EQ(painted.left, 5);
    EXPECT_EQ(painted.bottom, 12);

    InvalidateRect(window, nullptr, TRUE);
    // Validating the whole window cancels the invalidation before the queue is looked at, so no
    // WM_PAINT appears. The erase request goes with it, and the next erase counted is the one
    // RedrawWindow asks for.
    ValidateRect(window, nullptr);
    PumpPending();
    EXPECT_EQ(paints, 2);

    // RDW_UPDATENOW paints before it returns; RDW_INTERNALPAINT asks for WM_PAINT without an area.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // Checked without pumping first, because a paint that was merely queued would not be counted
    // yet.
    EXPECT_EQ(paints, 3);
    EXPECT_EQ(erases, 2);
    RedrawWindow(window, nullptr, nullptr, RDW_INTERNALPAINT);
    PumpPending();
    EXPECT_EQ(paints, 4);
}

TEST_F(DisplayTest, ColourKeyedLayeredWindowLetsInputAndPicturesThrough) {
    VisibleWindow below(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, SolidPainter(kGreen));
    // Left half magenta (the key), right half blue.
    VisibleWindow keyed(WS_EX_LAYERED, WS_POPUP, RECT{20, 20, 60, 60},
                        [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                            if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
                            PAINTSTRUCT ps;
                            HDC hdc = BeginPaint(hwnd, &ps);
                            HBRUSH key = CreateSolidBrush(kMagenta);
                            HBRUSH blue = CreateSolidBrush(kBlue);
                            // The client area is 40 by 40 and split at x 20, so on the screen the
                            // key covers x 20 to 39 and the blue x 40 to 59.
                            RECT left{0, 0, 20, 40};
                            RECT right{20, 0, 40, 40};
                            FillRect(hdc, &left, key);
                            FillRect(hdc, &right, blue);
                            DeleteObject(key);
                            DeleteObject(blue);
                            EndPaint(hwnd, &ps);
                            return 0;
                        });
    ShowWindow(keyed, SW_SHOW);
    // Shows nothing, and takes no input, until its attributes are set.
    PumpPending();
    EXPECT_EQ(WindowFromPoint(POINT{50, 30}), static_cast<HWND>(below));
    // With LWA_COLORKEY alone the alpha argument is ignored, so the 0 does not make the window
    // transparent.
    ASSERT_TRUE(SetLayeredWindowAttributes(keyed, kMagenta, 0, LWA_COLORKEY));
    auto screen = Screen();
    EXPECT_EQ(screen->Get(25, 30), Opaque(kGreen));
    EXPECT_EQ(screen->Get(50, 30), Opaque(kBlue));
    // Same points as the pixels above: (25, 30) is client (5, 10) in the key half, (50, 30) is
    // client (30, 10) in the blue half. Input has to agree with what is seen.
    EXPECT_EQ(WindowFromPoint(POINT{25, 30}), static_cast<HWND>(below));
    EXPECT_EQ(WindowFromPoint(POINT{50, 30}), static_cast<HWND>(keyed));

    // Constant alpha blends the blue half over the green window.
    ASSERT_TRUE(SetLayeredWindowAttributes(keyed, kMagenta, 128, LWA_COLORKEY | LWA_ALPHA));
    screen = Screen();
    const std::uint32_t mixed = screen->Get(50, 30);
    // Blue is 255 x 128/255 = 128 and the green from below keeps 255 x 127/255 = 127. The
    // tolerance of 1 leaves room for rounding in the blend.
    EXPECT_NEAR(static_cast<int>(mixed & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>((mixed >> 8) & 0xFF), 127, 1);
}

TEST_F(DisplayTest, AChildOfAColourKeyedWindowTakesItsClicksBeforeItHasPainted) {
    VisibleWindow below(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, SolidPainter(kGreen));
    // A skinned window: all key colour but for its controls, which paint themselves.
    VisibleWindow keyed(WS_EX_LAYERED, WS_POPUP | WS_VISIBLE, RECT{20, 20, 60, 60}, SolidPainter(kMagenta));
    ASSERT_TRUE(SetLayeredWindowAttributes(keyed, kMagenta, 0, LWA_COLORKEY));
    // The window has to finish its own paint before the button exists, so that the pixels in the
    // button's place really are the key.
    PumpPending();
    // A button that has not painted yet: the window's pixels under it are still the key.
    VisibleWindow button(0, WS_CHILD | WS_VISIBLE, RECT{10, 10, 20, 20}, SolidPainter(kBlue), keyed);
    // No pump since the button was created, and none may be added before this line, or the button
    // would paint and the case under test would be gone. The button covers {30, 30, 40, 40} on the
    // screen.
    EXPECT_EQ(WindowFromPoint(POINT{35, 35}), static_cast<HWND>(button));
    // Beside it the key lets the click through.
    EXPECT_EQ(WindowFromPoint(POINT{25, 25}), static_cast<HWND>(below));
    // A hidden child is no control to take it.
    ShowWindow(button, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{35, 35}), static_cast<HWND>(below));
}

// A colour-keyed window is hit as its last finished paint left it: while a paint of it is
// under way (its pixels erased to the key, its skin not drawn again yet) the skin still takes
// the clicks; once a paint finishes, its new pixels count, those of its painted children too.
TEST_F(DisplayTest, AColourKeyedWindowIsHitAsItsLastFinishedPaintLeftIt) {
    VisibleWindow below(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, SolidPainter(kGreen));
    // In client coordinates; the handler captures it by reference, so changing it moves the band
    // at the next paint. The window stands at (20, 20), so the band covers screen y 20 to 29: (25,
    // 25) hits it and (25, 45) lies in the key.
    RECT skin{0, 0, 40, 10};  // a band at the top, the rest the key
    bool probe = false;
    HWND midPaint = nullptr;  // what a click hit while the paint was under way
    VisibleWindow keyed(WS_EX_LAYERED, WS_POPUP | WS_VISIBLE, RECT{20, 20, 60, 60},
                        [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                            if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
                            PAINTSTRUCT ps;
                            HDC hdc = BeginPaint(hwnd, &ps);
                            HBRUSH key = CreateSolidBrush(kMagenta);
                            HBRUSH blue = CreateSolidBrush(kBlue);
                            FillRect(hdc, &ps.rcPaint, key);
                            // The one moment when the pixel at (25, 25) has been erased to the key
                            // and the band is not back yet. Asking from inside the handler makes
                            // this repeatable without a second thread.
                            if (probe) midPaint = WindowFromPoint(POINT{25, 25});
                            FillRect(hdc, &skin, blue);
                            DeleteObject(key);
                            DeleteObject(blue);
                            EndPaint(hwnd, &ps);
                            return 0;
                        });
    ASSERT_TRUE(SetLayeredWindowAttributes(keyed, kMagenta, 0, LWA_COLORKEY));
    PumpPending();
    EXPECT_EQ(WindowFromPoint(POINT{25, 25}), static_cast<HWND>(keyed));
    EXPECT_EQ(WindowFromPoint(POINT{25, 45}), static_cast<HWND>(below));

    // Set only after the first paint has finished, because before that there is no earlier picture
    // for a hit test to fall back on.
    probe = true;
    InvalidateRect(keyed, nullptr, TRUE);
    PumpPending();
    EXPECT_EQ(midPaint, static_cast<HWND>(keyed)) << "a click fell through the skin while it was repainted";
    EXPECT_EQ(WindowFromPoint(POINT{25, 25}), static_cast<HWND>(keyed));

    // The skin moves down: once that paint has finished, the clicks follow it.
    probe = false;
    // The band now covers screen y 40 to 49, so the two probe points swap roles: (25, 25) falls in
    // the key and (25, 45) in the band.
    skin = RECT{0, 20, 40, 30};
    InvalidateRect(keyed, nullptr, TRUE);
    PumpPending();
    EXPECT_EQ(WindowFromPoint(POINT{25, 25}), static_cast<HWND>(below));
    EXPECT_EQ(WindowFromPoint(POINT{25, 45}), static_cast<HWND>(keyed));

    // A child that has painted is hit as it painted: where it drew the key, clicks go through.
    VisibleWindow cutOut(0, WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, SolidPainter(kMagenta), keyed);
    VisibleWindow button(0, WS_CHILD | WS_VISIBLE, RECT{10, 0, 20, 10}, SolidPainter(kBlue), keyed);
    // Both children must have painted here: an unpainted child takes the click whatever lies under
    // it, and then cutOut would be hit. It covers {20, 20, 30, 30} on the screen, the button {30,
    // 20, 40, 30}.
    PumpPending();
    EXPECT_EQ(WindowFromPoint(POINT{25, 25}), static_cast<HWND>(below));
    EXPECT_EQ(WindowFromPoint(POINT{35, 25}), static_cast<HWND>(button));

    // Made larger, the window is read as its pixels are until a paint at its new size finishes.
    SetWindowPos(keyed, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    EXPECT_EQ(WindowFromPoint(POINT{65, 65}), static_cast<HWND>(keyed));  // never painted there: not the key
    InvalidateRect(keyed, nullptr, TRUE);
    PumpPending();
    // The handler has now filled the strip with the key, so the same point lets the click through,
    // while the band at y 40 to 49 still takes it.
    EXPECT_EQ(WindowFromPoint(POINT{65, 65}), static_cast<HWND>(below));
    EXPECT_EQ(WindowFromPoint(POINT{25, 45}), static_cast<HWND>(keyed));
}

TEST_F(DisplayTest, PerPixelAlphaWindowBlendsPremultipliedAndPassesInputAtAlphaZero) {
    VisibleWindow below(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, SolidPainter(kRed));
    // Its place and size are only provisional, as UpdateLayeredWindow sets both along with the
    // picture. It has no painter because its pixels come from that call and not from WM_PAINT.
    VisibleWindow layered(WS_EX_LAYERED, WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    // Three columns: opaque green, half-transparent blue (premultiplied), fully transparent.
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row y starts at pixels[y * 30]. At 32 bits
    // per pixel the rows need no padding.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 30, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The memory belongs to the bitmap and must not be used after DeleteObject.
    auto* pixels = static_cast<std::uint32_t*>(bits);
    // Premultiplied means that each colour is already scaled by alpha: full blue at alpha 0x80 is
    // stored as 255 x 128/255 = 0x80, giving 0x80000080.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            pixels[y * 30 + x] = x < 10 ? 0xFF00FF00u : x < 20 ? 0x80000080u : 0x00000000u;
    POINT at{40, 40};
    SIZE size{30, 10};
    POINT from{0, 0};
    // AC_SRC_ALPHA makes the blend use the alpha of each pixel; the constant alpha of 255 then
    // changes nothing on top of it.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &at, &size, memory, &from, 0, &blend, ULW_ALPHA));
    // A bitmap must not be deleted while it is selected, so the old one goes back first. The
    // screen is read only after this cleanup, so the window must keep its picture without the
    // caller's bitmap.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);

    RECT rect;
    GetWindowRect(layered, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.right, 70);
    auto screen = Screen();
    EXPECT_EQ(screen->Get(45, 45), Opaque(kGreen));
    const std::uint32_t half = screen->Get(55, 45);  // 0x80 blue + red x 127/255
    // Exact, since the blue is added as stored and the red below has none to add. The red is
    // scaled by 127/255 and may round either way.
    EXPECT_EQ(half & 0xFF, 0x80u);
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 127, 1);
    EXPECT_EQ(screen->Get(65, 45), Opaque(kRed));
    EXPECT_EQ(WindowFromPoint(POINT{45, 45}), static_cast<HWND>(layered));
    // Half-transparent pixels take input like opaque ones; of the three columns only the one with
    // alpha 0 lets it through.
    EXPECT_EQ(WindowFromPoint(POINT{55, 45}), static_cast<HWND>(layered));
    EXPECT_EQ(WindowFromPoint(POINT{65, 45}), static_cast<HWND>(below));
}

TEST_F(DisplayTest, WindowRegionShapesPictureAndInput) {
    VisibleWindow below(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, SolidPainter(kRed));
    VisibleWindow shaped(0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 50, 50}, SolidPainter(kBlue));
    // Region coordinates count from the window's top left corner. The two squares touch at one
    // corner and cover {10, 10, 30, 30} and {30, 30, 50, 50} on the screen, leaving the other two
    // quarters of the window cut out.
    HRGN region = CreateRectRgn(0, 0, 20, 20);
    HRGN second = CreateRectRgn(20, 20, 40, 40);
    CombineRgn(region, region, second, RGN_OR);
    DeleteObject(second);
    // On success the system owns the region, so it is neither used nor deleted afterwards, unlike
    // the second region and the copy, which stay with the test.
    ASSERT_TRUE(SetWindowRgn(shaped, region, TRUE));
    auto screen = Screen();
    EXPECT_EQ(screen->Get(15, 15), Opaque(kBlue));
    EXPECT_EQ(screen->Get(40, 15), Opaque(kRed));
    EXPECT_EQ(screen->Get(40, 40), Opaque(kBlue));
    EXPECT_EQ(WindowFromPoint(POINT{40, 15}), static_cast<HWND>(below));
    EXPECT_EQ(WindowFromPoint(POINT{40, 40}), static_cast<HWND>(shaped));
    // GetWindowRgn copies into a region that must already exist, so an empty one is made for it.
    // The result is COMPLEXREGION because two squares are not a single rectangle.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(shaped, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 25, 25));
    EXPECT_FALSE(PtInRegion(copy, 25, 5));
    DeleteObject(copy);
}

TEST_F(DisplayTest, CaptionDragRunsMoveLoopWithEditableMoving) {
    std::vector<RECT> moving;
    VisibleWindow window(0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 60, 40},
                         [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                             // The popup has no caption of its own; with this answer a press
                             // anywhere on it starts the move loop.
                             if (message == WM_NCHITTEST) return HTCAPTION;
                             if (message == WM_MOVING) {
                                 auto* r = reinterpret_cast<RECT*>(lParam);
                                 // Recorded before the edit below, so the list holds the
                                 // rectangles the loop proposed and not the corrected ones.
                                 moving.push_back(*r);
                                 // Keep the window at x >= 20.
                                 if (r->left < 20) OffsetRect(r, 20 - r->left, 0);
                                 return TRUE;
                             }
                             return DefWindowProcW(hwnd, message, wParam, lParam);
                         });
    PumpPending();
    // The whole drag is delivered before the pump, because the move loop keeps control until it
    // sees the button go up. Without the WM_LBUTTONUP already waiting, it would not end.
    platform::DeliverMouse(POINT{20, 20}, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(POINT{40, 25}, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(POINT{0, 30}, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(POINT{0, 30}, WM_LBUTTONUP, 0);
    PumpPending();
    ASSERT_EQ(moving.size(), 2u);
    // The pointer went from (20, 20) to (40, 25), so the window's (10, 10) shifts by (20, 5) to
    // (30, 15). The second move is (-20, 10) from the press and proposes left -10, top 20.
    EXPECT_EQ(moving[0].left, 30);
    EXPECT_EQ(moving[0].top, 15);
    EXPECT_EQ(moving[1].left, -10);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 20);  // edited by WM_MOVING
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 70);
    // The loop captures the mouse while it runs and must have let go of it by its end.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DisplayTest, EdgeDragResizesWithinMinMaxAndSizing) {
    int sizing = 0;
    VisibleWindow window(0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 60, 60},
                         [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                             if (message == WM_NCHITTEST) return HTBOTTOMRIGHT;
                             if (message == WM_GETMINMAXINFO) {
                                 // Only the minimum is changed; the other fields keep the values
                                 // the system filled in before sending the message.
                                 reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{30, 30};
                                 return 0;
                             }
                             if (message == WM_SIZING) {
                                 ++sizing;
                                 EXPECT_EQ(wParam, WMSZ_BOTTOMRIGHT);
                             }
                             return DefWindowProcW(hwnd, message, wParam, lParam);
                         });
    PumpPending();
    // The last pixel inside the window, as right and bottom are exclusive at 60. The first move
    // adds (20, 10) for a size of 70 by 60; the second is (-49, -49) from the press, which would
    // leave 1 by 1 and is raised to 30 by 30.
    platform::DeliverMouse(POINT{59, 59}, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(POINT{79, 69}, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(POINT{10, 10}, WM_MOUSEMOVE, MK_LBUTTON);
    platform::DeliverMouse(POINT{10, 10}, WM_LBUTTONUP, 0);
    PumpPending();
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(sizing, 2);
    EXPECT_EQ(rect.right - rect.left, 30);  // held at the minimum track size
    EXPECT_EQ(rect.bottom - rect.top, 30);
    // Dragging the bottom right corner moves only the right and bottom edges, so the top left
    // corner stays even when the minimum size cuts in.
    EXPECT_EQ(rect.left, 10);
}

TEST_F(DisplayTest, ClickActivatesAndFocusesAndMouseLeaveIsReported) {
    std::vector<std::string> log;
    auto logger = [&](const char* name) {
        // The name is captured by value, because the parameter is gone once logger returns; the
        // string literals it points to live on. Entries are written before the default procedure
        // runs, since that can itself send further messages, such as the focus change on
        // activation.
        return [&log, name](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_ACTIVATE)
                log.push_back(std::string(name) + (LOWORD(wParam) == WA_INACTIVE ? " inactive" : " active"));
            if (message == WM_SETFOCUS) log.push_back(std::string(name) + " setfocus");
            if (message == WM_KILLFOCUS) log.push_back(std::string(name) + " killfocus");
            if (message == WM_MOUSELEAVE) log.push_back(std::string(name) + " leave");
            if (message == WM_LBUTTONDOWN)
                log.push_back(std::string(name) + " down " + std::to_string(static_cast<short>(LOWORD(lParam))));
            if (message == WM_MOUSEWHEEL)
                log.push_back(std::string(name) + " wheel " + std::to_string(static_cast<short>(HIWORD(wParam))));
            if (message == WM_KEYDOWN) log.push_back(std::string(name) + " key " + std::to_string(wParam));
            return DefWindowProcW(hwnd, message, wParam, lParam);
        };
    };
    VisibleWindow a(0, WS_POPUP, RECT{0, 0, 50, 50}, logger("a"));
    VisibleWindow b(0, WS_POPUP, RECT{60, 0, 110, 50}, logger("b"));
    ShowWindow(a, SW_SHOW);
    // SW_SHOWNA shows b without activating it, so a still has activation and focus when the press
    // arrives.
    ShowWindow(b, SW_SHOWNA);
    PumpPending();
    EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(a));
    EXPECT_EQ(GetFocus(), static_cast<HWND>(a));
    log.clear();

    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, a, 0};
    // The pointer has to be over a before tracking starts, as a request for a window it is not on
    // reports the leave at once.
    platform::DeliverMouse(POINT{10, 10}, WM_MOUSEMOVE, 0);
    ASSERT_TRUE(TrackMouseEvent(&track));
    // Lands on b, whose left edge is at 60, hence "down 10" in client coordinates. The wheel's -1
    // notch arrives as -120, and the key goes to b because the press gave it the focus; 0x41 is
    // 65.
    platform::DeliverMouse(POINT{70, 10}, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(POINT{70, 10}, WM_MOUSEWHEEL, 0, -1);
    platform::DeliverKey(WM_KEYDOWN, 0x41, 0);
    PumpPending();
    // The order is part of the test: the old window is told first, and activation and focus are
    // settled before b sees the press itself.
    const std::vector<std::string> expected{"a inactive", "a killfocus", "b active", "b setfocus",
                                            "a leave",    "b down 10",   "b wheel -120", "b key 65"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), static_cast<HWND>(a));  // activation raised b
}

// A press read by the input thread activates its window through messages that this thread
// serves only when it next looks at its queue. If this thread activates another window
// meanwhile (here: while it serves the first of those messages, as a dialog opened then
// would), the rest must not take the activation back from it.
TEST_F(DisplayTest, ALateActivationFromTheInputThreadLeavesTheWindowActivatedSince) {
    std::vector<std::string> log;
    HWND opened = nullptr;  // activated by `a` when it hears that it is no longer active
    auto logger = [&](const char* name) {
        return [&log, &opened, name](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_ACTIVATE)
                log.push_back(std::string(name) + (LOWORD(wParam) == WA_INACTIVE ? " inactive" : " active"));
            // The handle is cleared before SetActiveWindow runs, because that call sends
            // WM_NCACTIVATE to further windows and would otherwise enter this branch again.
            if (message == WM_NCACTIVATE && wParam == FALSE && opened != nullptr)
                SetActiveWindow(std::exchange(opened, nullptr));
            return DefWindowProcW(hwnd, message, wParam, lParam);
        };
    };
    VisibleWindow a(0, WS_POPUP, RECT{0, 0, 50, 50}, logger("a"));
    VisibleWindow b(0, WS_POPUP, RECT{60, 0, 110, 50}, logger("b"));
    VisibleWindow dialog(0, WS_POPUP, RECT{120, 0, 170, 50}, logger("dialog"));
    ShowWindow(a, SW_SHOW);
    ShowWindow(b, SW_SHOWNA);
    ShowWindow(dialog, SW_SHOWNA);
    PumpPending();
    ASSERT_EQ(GetActiveWindow(), static_cast<HWND>(a));
    log.clear();

    // Set only now, so that the activation messages from showing the windows cannot set it off
    // early.
    opened = dialog;
    std::atomic<bool> delivered{false};
    std::thread input([&delivered] {
        platform::DeliverMouse(POINT{70, 10}, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(POINT{70, 10}, WM_LBUTTONUP, 0);
        delivered = true;
    });
    // This thread must keep pumping until the delivery is done. Joining straight away could hang
    // both threads, as the input thread can be waiting for messages that only this one can serve.
    while (!delivered) {
        PumpPending();
        // Wakes as soon as input or a sent message arrives. The 10 ms limit is needed because
        // setting the flag does not wake the wait.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    input.join();
    PumpPending();
    EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(dialog));
    EXPECT_EQ(GetFocus(), static_cast<HWND>(dialog));
    // While a is told that it loses activation, it activates the dialog, so b goes inactive and
    // the dialog active. Then a hears the rest of its own message pair. There is no "b active", as
    // the late step for b must be dropped.
    const std::vector<std::string> expected{"b inactive", "dialog active", "a inactive"};
    EXPECT_EQ(log, expected);
}

// A press on a window disabled by a modal dialog it owns brings that dialog forward, also
// when another window it owns (a companion that stays usable) lies in front of the dialog.
TEST_F(DisplayTest, APressOnAnOwnerHeldByADialogActivatesTheDialogNotAnotherOwnedWindow) {
    VisibleWindow owner(0, WS_POPUP, RECT{0, 0, 100, 100});
    // For a popup the last argument is its owner and not a parent, so its rectangle stays in
    // screen coordinates.
    VisibleWindow companion(0, WS_POPUP, RECT{110, 0, 160, 50}, {}, owner);
    VisibleWindow dialog(0, WS_POPUP, RECT{110, 60, 160, 110}, {}, owner);
    ShowWindow(owner, SW_SHOW);
    ShowWindow(companion, SW_SHOWNA);
    ShowWindow(dialog, SW_SHOW);
    EnableWindow(owner, FALSE);  // as the dialog's modal run does
    PumpPending();
    ASSERT_EQ(GetActiveWindow(), static_cast<HWND>(dialog));
    // Puts the companion in front without activating it, so a search that simply took the owner's
    // frontmost popup would pick the wrong window.
    SetWindowPos(companion, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetActiveWindow(nullptr);  // another program took the activation

    // Point (20, 20) lies in the owner alone; both owned windows start at x 110. The owner is
    // disabled, so the press has to be turned into an activation of the dialog.
    platform::DeliverMouse(POINT{20, 20}, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(POINT{20, 20}, WM_LBUTTONUP, 0);
    PumpPending();
    EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(dialog));
    EXPECT_EQ(platform::ActivationTarget(owner), static_cast<HWND>(dialog));
}

TEST_F(DisplayTest, WheelTurnsKeepTheirSignAndKeys) {
    std::vector<std::pair<int, int>> wheels;
    VisibleWindow a(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50},
                    [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                        if (message == WM_MOUSEWHEEL)
                            wheels.emplace_back(GET_WHEEL_DELTA_WPARAM(wParam), GET_KEYSTATE_WPARAM(wParam));
                        return DefWindowProcW(hwnd, message, wParam, lParam);
                    });
    PumpPending();
    // The last argument counts notches, each worth WHEEL_DELTA (120), so -2 arrives as -240. The
    // delta is the signed high word of wParam and the keys are the low word; reading the delta as
    // unsigned would turn a backward turn into a large forward one.
    platform::DeliverMouse(POINT{10, 10}, WM_MOUSEWHEEL, 0, 1);
    platform::DeliverMouse(POINT{10, 10}, WM_MOUSEWHEEL, MK_SHIFT, -2);
    PumpPending();
    const std::vector<std::pair<int, int>> expected{{WHEEL_DELTA, 0}, {-2 * WHEEL_DELTA, static_cast<int>(MK_SHIFT)}};
    EXPECT_EQ(wheels, expected);
}

TEST_F(DisplayTest, CaptureKeepsMouseInputOnTheWindow) {
    std::vector<POINT> moves;
    VisibleWindow a(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50},
                    [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                        if (message == WM_MOUSEMOVE)
                            moves.push_back(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
                        return DefWindowProcW(hwnd, message, wParam, lParam);
                    });
    VisibleWindow b(0, WS_POPUP | WS_VISIBLE, RECT{60, 0, 110, 50});
    PumpPending();
    SetCapture(a);
    // The point lies over b, but the capture sends it to a in a's client coordinates, so x 80 is
    // beyond a's width of 50.
    platform::DeliverMouse(POINT{80, 20}, WM_MOUSEMOVE, 0);
    // The pump comes only after this release, yet a must still get the first move: its target is
    // settled when the input is delivered, not when the message is read.
    ReleaseCapture();
    platform::DeliverMouse(POINT{81, 20}, WM_MOUSEMOVE, 0);
    PumpPending();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 80);
    EXPECT_EQ(moves[0].y, 20);
}

TEST_F(DisplayTest, SetWindowPosInsertAfterAndDeferredBatches) {
    // All three share one rectangle, so nothing but the z-order tells them apart.
    VisibleWindow a(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    VisibleWindow b(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    VisibleWindow c(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    // Shown last, c is on top: c, b, a.
    EXPECT_EQ(GetTopWindow(nullptr), static_cast<HWND>(c));
    // The second argument is the window to go behind, not in front of, so the order becomes b, a,
    // c.
    SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetTopWindow(nullptr), static_cast<HWND>(b));
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), static_cast<HWND>(a));
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), static_cast<HWND>(c));
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // HWND_TOP raises b only to the top of the ordinary windows, while a has just joined the
    // top-most ones.
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetTopWindow(nullptr), static_cast<HWND>(a));  // a top-most window stays above

    int moves = 0;
    // Replaces the handler on the live window, so that moves from before this point are not
    // counted. The counter is captured by reference and has to outlive the last message counted.
    b.Procedure() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_MOVE) ++moves;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    };
    HDWP batch = BeginDeferWindowPos(2);
    // Each call may return a different handle, so the result replaces the old one. Null would mean
    // that the batch has failed and must not be used further.
    batch = DeferWindowPos(batch, b, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    batch = DeferWindowPos(batch, c, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_NE(batch, nullptr);
    RECT rect;
    GetWindowRect(b, &rect);
    EXPECT_EQ(rect.left, 0);  // nothing moves before the batch ends
    EXPECT_TRUE(EndDeferWindowPos(batch));
    GetWindowRect(b, &rect);
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    GetWindowRect(c, &rect);
    EXPECT_EQ(rect.left, 50);
    // b has changed place once, so ending the batch must send it exactly one WM_MOVE.
    EXPECT_EQ(moves, 1);
    EXPECT_FALSE(EndDeferWindowPos(batch));  // used up
}

TEST_F(DisplayTest, PropertiesAndScreenMetrics) {
    VisibleWindow window(0, WS_POPUP, RECT{0, 0, 10, 10});
    int value = 0;
    // The property holds just the pointer, so the window does not own the value. It is taken off
    // again before the end, and the removal hands back the stored pointer.
    EXPECT_TRUE(SetPropW(window, L"Owner", &value));
    EXPECT_EQ(GetPropW(window, L"Owner"), &value);
    EXPECT_EQ(GetPropW(window, L"Other"), nullptr);
    EXPECT_EQ(RemovePropW(window, L"Owner"), &value);
    EXPECT_EQ(GetPropW(window, L"Owner"), nullptr);
    // The metrics must follow the display chosen in SetUp, 200 by 150, and not that of the machine
    // running the test.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 200);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 150);
}

}  // namespace
