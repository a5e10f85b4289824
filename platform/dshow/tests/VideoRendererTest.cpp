/*
 * Runs the video renderer in real graphs and compares what it shows with what it received. The
 * graph tests share one path: create graph, camera and renderer, connect their pins, place the
 * picture through IVideoWindow, run, poll until a frame has arrived, then stop before looking at
 * pixels. Stopping first matters because a later frame would change the window between the two
 * readings. The window is tested both inside an owner and as a top-level window of the renderer,
 * and the property test needs no graph at all.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/DShow.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/kernel/Kernel.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

TEST(VideoRenderer, DrawsEachFrameIntoItsOwnerWindow) {
    VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 320, 240});
    PumpPending();  // the window's own first paint

    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> camera, renderer;
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)),
              S_OK);
    ASSERT_EQ(
        DShowCreateInstance(CLSID_VideoRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&renderer)), S_OK);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(renderer, L"Renderer");
    ASSERT_EQ(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)), S_OK);

    CComPtr<IVideoWindow> window;
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)), S_OK);
    window->put_Owner(reinterpret_cast<OAHWND>(static_cast<HWND>(owner)));
    window->SetWindowPosition(0, 0, 320, 240);

    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // GetLastFrame is called on the class, not through an interface. The inner cast turns the
    // smart pointer into a plain IBaseFilter pointer, from which the downcast can be made.
    auto* video = static_cast<CVideoRenderer*>(static_cast<IBaseFilter*>(renderer));
    std::vector<BYTE> frame;
    VIDEOINFOHEADER format{};
    // Frames arrive while the test sleeps, so it polls: at most 500 turns of 10 ms, about five
    // seconds, ending at the first frame.
    for (int i = 0; i < 500 && !video->GetLastFrame(frame, format); ++i) Sleep(10);
    control->Stop();
    // Read again after the stop, so that `frame` is the last one drawn and not merely the first
    // one seen by the loop.
    ASSERT_TRUE(video->GetLastFrame(frame, format));
    ASSERT_EQ(format.bmiHeader.biWidth, 320);
    ASSERT_EQ(format.bmiHeader.biHeight, 240);

    // The last frame drawn is the last frame kept: bottom-up BGR rows against the window's pixels.
    const auto pixels = platform::WindowPixels(owner);
    ASSERT_TRUE(pixels);
    int differing = 0;
    // Steps of 7 and 5 sample 35 rows by 64 columns, 2240 points, instead of all 76800 pixels.
    for (int y = 0; y < 240; y += 7) {
        for (int x = 0; x < 320; x += 5) {
            // A row is 320 * 3 = 960 bytes, already a multiple of four, so it has no padding.
            // Window row 0 is the last row in memory, at 239 * 960 = 229440.
            const BYTE* p = frame.data() + static_cast<size_t>(239 - y) * 960 + static_cast<size_t>(x) * 3;
            const std::uint32_t expected = (p[2] << 16) | (p[1] << 8) | p[0];
            // The mask drops the top byte, which is not part of the colour.
            if ((pixels->Get(x, y) & 0xFFFFFF) != expected) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(VideoRenderer, WindowPropertiesReadBackWhatWasSet) {
    CComPtr<IVideoWindow> window;
    ASSERT_EQ(DShowCreateInstance(CLSID_VideoRenderer, nullptr, IID_IVideoWindow, reinterpret_cast<void**>(&window)),
              S_OK);
    long value = 0;
    OAHWND handle = 0;
    // The values before anything has been set: this style, and visible.
    EXPECT_EQ(window->get_WindowStyle(&value), S_OK);
    EXPECT_EQ(value, 0x06CF0000);
    EXPECT_EQ(window->get_Visible(&value), S_OK);
    EXPECT_EQ(value, OATRUE);

    EXPECT_EQ(window->put_WindowStyle(0x10000000), S_OK);
    EXPECT_EQ(window->put_WindowStyleEx(0x8), S_OK);
    // No window is made for these two handles; the test needs only that each number comes back
    // from its own property.
    EXPECT_EQ(window->put_Owner(0x1234), S_OK);
    EXPECT_EQ(window->put_MessageDrain(0x5678), S_OK);
    EXPECT_EQ(window->get_WindowStyle(&value), S_OK);
    EXPECT_EQ(value, 0x10000000);
    EXPECT_EQ(window->get_WindowStyleEx(&value), S_OK);
    EXPECT_EQ(value, 0x8);
    EXPECT_EQ(window->get_Owner(&handle), S_OK);
    EXPECT_EQ(handle, OAHWND{0x1234});
    EXPECT_EQ(window->get_MessageDrain(&handle), S_OK);
    EXPECT_EQ(handle, OAHWND{0x5678});

    // Any non-zero visibility reads back as OATRUE.
    EXPECT_EQ(window->put_Visible(OAFALSE), S_OK);
    EXPECT_EQ(window->get_Visible(&value), S_OK);
    EXPECT_EQ(value, OAFALSE);
    EXPECT_EQ(window->put_Visible(7), S_OK);
    EXPECT_EQ(window->get_Visible(&value), S_OK);
    EXPECT_EQ(value, OATRUE);

    // A null result pointer must give E_POINTER from each getter.
    EXPECT_EQ(window->get_WindowStyle(nullptr), E_POINTER);
    EXPECT_EQ(window->get_WindowStyleEx(nullptr), E_POINTER);
    EXPECT_EQ(window->get_Visible(nullptr), E_POINTER);
    EXPECT_EQ(window->get_Owner(nullptr), E_POINTER);
    EXPECT_EQ(window->get_MessageDrain(nullptr), E_POINTER);
}

// Full screen as a program makes it: the owner is taken away, the styles changed and the
// window placed over the screen; the renderer's own window shows the frames and passes
// keys to the drain; an owner set again takes the window away.
TEST(VideoRenderer, WithoutItsOwnerAgainItShowsItsOwnWindowAndPassesInputToTheDrain) {
    // Makes the screen 640x480, the size used below for full screen, before any window is created
    // on it.
    platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
    // Declared before the window whose procedure holds a reference to it, so it is destroyed after
    // that window.
    std::vector<UINT> drained;
    VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 320, 240}, [&](HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_KEYDOWN || m == WM_LBUTTONDOWN) drained.push_back(m);
        return DefWindowProcW(h, m, w, l);
    });
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> camera, renderer;
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)),
              S_OK);
    ASSERT_EQ(
        DShowCreateInstance(CLSID_VideoRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&renderer)), S_OK);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(renderer, L"Renderer");
    ASSERT_EQ(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)), S_OK);
    CComPtr<IVideoWindow> window;
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)), S_OK);
    auto* video = static_cast<CVideoRenderer*>(static_cast<IBaseFilter*>(renderer));
    const auto ownerHandle = reinterpret_cast<OAHWND>(static_cast<HWND>(owner));
    window->put_Owner(ownerHandle);
    window->put_MessageDrain(ownerHandle);
    window->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN);
    window->SetWindowPosition(26, 26, 200, 150);
    // While an owner is set, the picture is drawn in the owner and the renderer has no window of
    // its own.
    EXPECT_EQ(video->OwnWindow(), nullptr);

    window->put_Owner(0);
    // WS_CHILD goes away together with the owner, since a window without a parent cannot be a
    // child window.
    window->put_WindowStyle(WS_CLIPCHILDREN);
    window->put_WindowStyleEx(WS_EX_TOPMOST);
    window->SetWindowPosition(0, 0, 640, 480);
    HWND own = video->OwnWindow();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(IsWindowVisible(own));
    // No parent means that it is a top-level window and not a child left in the old owner.
    EXPECT_EQ(GetParent(own), nullptr);
    RECT r{};
    GetWindowRect(own, &r);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_NE(GetWindowLongW(own, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::vector<BYTE> frame;
    VIDEOINFOHEADER format{};
    for (int i = 0; i < 500 && !video->GetLastFrame(frame, format); ++i) Sleep(10);
    control->Stop();
    ASSERT_TRUE(video->GetLastFrame(frame, format));
    // Forces a repaint after the stop, so the pixels read below must come from the frame the
    // renderer has kept.
    InvalidateRect(own, nullptr, TRUE);
    PumpPending();
    // The frame's middle, stretched to the whole window.
    const auto pixels = platform::WindowPixels(own);
    ASSERT_TRUE(pixels);
    // The 320x240 frame is doubled to 640x480, so window pixel (320, 240) shows frame pixel (160,
    // 120). In the bottom-up data that is byte 119 * 960 + 480 = 114720.
    const BYTE* p = frame.data() + static_cast<size_t>(239 - 120) * 960 + static_cast<size_t>(160) * 3;
    EXPECT_EQ(pixels->Get(320, 240) & 0xFFFFFF, static_cast<std::uint32_t>((p[2] << 16) | (p[1] << 8) | p[0]));

    // Input on the window goes to the drain.
    PostMessageW(own, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(own, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PumpPending();
    EXPECT_EQ(drained, (std::vector<UINT>{WM_KEYDOWN, WM_LBUTTONDOWN}));

    window->put_Owner(ownerHandle);
    EXPECT_EQ(video->OwnWindow(), nullptr);
    // The window must be destroyed, not just hidden.
    EXPECT_FALSE(IsWindow(own));
}

// Full screen and back as a program does it: the owner is set again while the position is
// still the whole screen, and a frame drawn then covers the owner; the position that
// follows leaves nothing of it outside the picture.
TEST(VideoRenderer, APictureThatMovesInItsOwnerLeavesNothingWhereItWas) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
    constexpr COLORREF kOwnerColour = RGB(0, 200, 0);
    VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 320, 240}, [&](HWND h, UINT m, WPARAM w, LPARAM l) {
        // The owner paints its whole background in one colour, so any video left behind shows up
        // as a different pixel. Returning 1 reports the background as erased.
        if (m == WM_ERASEBKGND) {
            RECT r{};
            GetClientRect(h, &r);
            HBRUSH brush = CreateSolidBrush(kOwnerColour);
            FillRect(reinterpret_cast<HDC>(w), &r, brush);
            DeleteObject(brush);
            return LRESULT{1};
        }
        return DefWindowProcW(h, m, w, l);
    });
    PumpPending();
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> camera, renderer;
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)),
              S_OK);
    ASSERT_EQ(
        DShowCreateInstance(CLSID_VideoRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&renderer)), S_OK);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(renderer, L"Renderer");
    ASSERT_EQ(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)), S_OK);
    CComPtr<IVideoWindow> window;
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)), S_OK);
    const auto ownerHandle = reinterpret_cast<OAHWND>(static_cast<HWND>(owner));
    window->put_Owner(ownerHandle);
    window->SetWindowPosition(26, 26, 200, 150);
    window->put_Owner(0);
    window->SetWindowPosition(0, 0, 640, 480);
    window->put_Owner(ownerHandle);  // back in the owner, still at the whole screen's size

    // Reads the owner's pixels afresh on each call. Without pixels it returns a value with the top
    // byte set, which no masked pixel can equal.
    const auto shown = [&](int x, int y) {
        const auto pixels = platform::WindowPixels(owner);
        return pixels ? pixels->Get(x, y) & 0xFFFFFF : 0xFFFFFFFFu;
    };
    // The owner's colour as a pixel. Pixels and COLORREF values order red and blue differently,
    // but green is the middle byte in both, and 200 is 0xC8.
    constexpr std::uint32_t kOwnerPixel = 0x00C800;
    // The wait below watches this point for a change, so it must show the owner's colour before
    // the graph runs.
    ASSERT_EQ(shown(5, 5), kOwnerPixel);
    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Waits up to about ten seconds for video at (5, 5). That point is inside the full-size
    // picture but outside the one placed at (26, 26) afterwards.
    for (int i = 0; i < 1000 && shown(5, 5) == kOwnerPixel; ++i) Sleep(10);
    control->Stop();
    ASSERT_NE(shown(5, 5), kOwnerPixel) << "no frame was drawn over the owner";

    window->SetWindowPosition(26, 26, 200, 150);
    PumpPending();
    // The picture now covers x from 26 to 225 and y from 26 to 175. Four points lie near the
    // owner's corners, and (230, 100) is just right of the picture's edge.
    for (POINT p : {POINT{5, 5}, POINT{300, 5}, POINT{5, 220}, POINT{300, 220}, POINT{230, 100}})
        EXPECT_EQ(shown(p.x, p.y), kOwnerPixel) << "the video stays at " << p.x << "," << p.y;
}
