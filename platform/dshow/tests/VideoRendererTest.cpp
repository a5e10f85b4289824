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
    auto* video = static_cast<CVideoRenderer*>(static_cast<IBaseFilter*>(renderer));
    std::vector<BYTE> frame;
    VIDEOINFOHEADER format{};
    for (int i = 0; i < 500 && !video->GetLastFrame(frame, format); ++i) Sleep(10);
    control->Stop();
    ASSERT_TRUE(video->GetLastFrame(frame, format));
    ASSERT_EQ(format.bmiHeader.biWidth, 320);
    ASSERT_EQ(format.bmiHeader.biHeight, 240);

    // The last frame drawn is the last frame kept: bottom-up BGR rows against the window's pixels.
    const auto pixels = platform::WindowPixels(owner);
    ASSERT_TRUE(pixels);
    int differing = 0;
    for (int y = 0; y < 240; y += 7) {
        for (int x = 0; x < 320; x += 5) {
            const BYTE* p = frame.data() + static_cast<size_t>(239 - y) * 960 + static_cast<size_t>(x) * 3;
            const std::uint32_t expected = (p[2] << 16) | (p[1] << 8) | p[0];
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
    EXPECT_EQ(window->get_WindowStyle(&value), S_OK);
    EXPECT_EQ(value, 0x06CF0000);
    EXPECT_EQ(window->get_Visible(&value), S_OK);
    EXPECT_EQ(value, OATRUE);

    EXPECT_EQ(window->put_WindowStyle(0x10000000), S_OK);
    EXPECT_EQ(window->put_WindowStyleEx(0x8), S_OK);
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

    EXPECT_EQ(window->get_WindowStyle(nullptr), E_POINTER);
    EXPECT_EQ(window->get_WindowStyleEx(nullptr), E_POINTER);
    EXPECT_EQ(window->get_Visible(nullptr), E_POINTER);
    EXPECT_EQ(window->get_Owner(nullptr), E_POINTER);
    EXPECT_EQ(window->get_MessageDrain(nullptr), E_POINTER);
}
