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
