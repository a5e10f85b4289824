#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dshow/DShow.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/user/User.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

struct CameraGraph {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IBaseFilter> camera;
    CComPtr<IBaseFilter> transform;
    CComPtr<IBaseFilter> renderer;
    CRecordingRenderer* recorder = nullptr;

    // Camera -> pass-through -> recorder at the size and frame time.
    HRESULT Build(LONG width, LONG height, REFERENCE_TIME frameTime, int failAt = -1) {
        HRESULT hr = DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        if (FAILED(hr)) return hr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        hr = DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera));
        if (FAILED(hr)) return hr;
        transform = MakeFilter<CPassThroughTransform>(nullptr, failAt);
        renderer = MakeFilter(&recorder);
        graph->AddFilter(camera, L"Camera");
        graph->AddFilter(transform, L"Transform");
        graph->AddFilter(renderer, L"Recorder");
        CComPtr<IAMStreamConfig> config;
        PinOf(camera, PINDIR_OUTPUT)->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
        CMediaType format = MakeRgb24Type(width, height, frameTime);
        hr = config->SetFormat(&format);
        if (FAILED(hr)) return hr;
        hr = graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(transform, PINDIR_INPUT));
        if (FAILED(hr)) return hr;
        return graph->Connect(PinOf(transform, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT));
    }
};

}  // namespace

TEST(Graph, TestCameraFramesArriveAtRateWithRisingTimesAndMovingPicture) {
    CameraGraph g;
    ASSERT_EQ(g.Build(320, 240, 400000), S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(PinOf(g.renderer, PINDIR_INPUT)->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(VideoInfoOf(&connected)->bmiHeader.biWidth, 320);
    FreeMediaType(connected);

    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.recorder->WaitForFrames(26, 5s));
    auto elapsed = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(g.control->Stop(), S_OK);

    auto starts = g.recorder->Starts();
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], static_cast<REFERENCE_TIME>(i) * 400000);
    // 26 frames at 25 per second: the 26th is due at 1.0 s.
    EXPECT_GE(elapsed, 950ms);
    EXPECT_LT(elapsed, 2500ms);
    ASSERT_EQ(g.recorder->First().size(), 320u * 240u * 3u);
    EXPECT_NE(g.recorder->First(), g.recorder->Last());
}

TEST(Graph, StillPictureSettingKeepsFramesEqual) {
    TestCameraSettings settings;
    settings.motion = false;
    ASSERT_TRUE(settings.Save());
    CameraGraph g;
    ASSERT_EQ(g.Build(160, 120, 100000), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.recorder->WaitForFrames(5, 5s));
    g.control->Stop();
    EXPECT_EQ(g.recorder->First(), g.recorder->Last());
}

TEST(Graph, RunsAgainAfterStopFromStreamTimeZero) {
    CameraGraph g;
    ASSERT_EQ(g.Build(320, 240, 100000), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.recorder->WaitForFrames(3, 5s));
    ASSERT_EQ(g.control->Stop(), S_OK);
    OAFilterState state = -1;
    g.control->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
    size_t before = g.recorder->Starts().size();
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.recorder->WaitForFrames(before + 3, 5s));
    g.control->Stop();
    EXPECT_EQ(g.recorder->Starts()[before], 0);
}

TEST(Graph, StreamingErrorPostsEventToNotifyWindow) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = L"GraphEventsTest";
    RegisterClassW(&windowClass);  // a repeated run finds it registered
    HWND window = CreateWindowExW(0, L"GraphEventsTest", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    CameraGraph g;
    ASSERT_EQ(g.Build(160, 120, 100000, /*failAt=*/2), S_OK);
    CComPtr<IMediaEventEx> events;
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
    constexpr UINT kGraphNotify = WM_USER + 1;
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphNotify, 77), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);

    MSG msg{};
    bool notified = false;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!notified && std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
            notified = msg.message == kGraphNotify && msg.lParam == 77;
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    ASSERT_TRUE(notified);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(static_cast<HRESULT>(p1), E_FAIL);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    g.control->Stop();
    EXPECT_EQ(g.recorder->Starts().size(), 2u);  // the failed frame and later ones never arrive
    DestroyWindow(window);
}

TEST(Graph, RemoveFilterBreaksItsConnections) {
    CameraGraph g;
    ASSERT_EQ(g.Build(320, 240, 400000), S_OK);
    ASSERT_EQ(g.graph->RemoveFilter(g.transform), S_OK);
    CComPtr<IPin> other;
    EXPECT_EQ(PinOf(g.camera, PINDIR_OUTPUT)->ConnectedTo(&other), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(PinOf(g.renderer, PINDIR_INPUT)->ConnectedTo(&other), VFW_E_NOT_CONNECTED);
    CComPtr<IBaseFilter> found;
    EXPECT_EQ(g.graph->FindFilterByName(L"Transform", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(g.graph->FindFilterByName(L"Recorder", &found), S_OK);
}

TEST(Graph, DuplicateNameGetsSuffix) {
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    auto first = MakeFilter<CRecordingRenderer>(nullptr);
    auto second = MakeFilter<CRecordingRenderer>(nullptr);
    EXPECT_EQ(graph->AddFilter(first, L"R"), S_OK);
    EXPECT_EQ(graph->AddFilter(second, L"R"), VFW_S_DUPLICATE_NAME);
    FILTER_INFO info{};
    second->QueryFilterInfo(&info);
    EXPECT_STREQ(info.achName, L"R 0001");
    info.pGraph->Release();
}
