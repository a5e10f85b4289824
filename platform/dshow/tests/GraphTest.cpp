/*
 * Runs whole filter graphs and checks what the graph's calls do to stream time, filter states,
 * events and connections. CameraGraph builds the chain from camera through a pass-through to a
 * recorder, which the streaming tests share; the tests of pure state and timing put bare state
 * filters into a graph and read back the calls these received. Where exact times matter the graph
 * gets a clock that the test moves by hand. The other streaming tests run in real time and wait
 * for a number of frames, with a limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dshow/DShow.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/tests/ManualReferenceClock.h"
#include "platform/dshow/tests/StateFilter.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/user/User.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

struct CameraGraph {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    // Not owned: the graph's reference to its sync source keeps the clock alive.
    CManualReferenceClock* clock = nullptr;  // set when built with a manual clock
    CComPtr<IBaseFilter> camera;
    CComPtr<IBaseFilter> transform;
    CComPtr<IBaseFilter> renderer;
    // Points at the filter that `renderer` holds and is valid only as long as that reference.
    CRecordingRenderer* recorder = nullptr;

    // Camera -> pass-through -> recorder at the size and frame time.
    // With `manualClock` the graph runs on a clock that only the test moves.
    HRESULT Build(LONG width, LONG height, REFERENCE_TIME frameTime, int failAt = -1, bool manualClock = false) {
        HRESULT hr = DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        if (FAILED(hr)) return hr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        if (manualClock) {
            CComPtr<IMediaFilter> timing;
            graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&timing));
            // The clock starts at 5 s rather than 0, so a sample stamped with clock time instead
            // of stream time would show. The temporary smart pointer ends with this statement,
            // which leaves the graph to keep the clock.
            hr = timing->SetSyncSource(CManualReferenceClock::Make(&clock, 5 * UNITS));
            if (FAILED(hr)) return hr;
        }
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
        // Set before connecting, because the connection settles on the type the camera offers at
        // that moment.
        hr = config->SetFormat(&format);
        if (FAILED(hr)) return hr;
        // The upstream link comes first, so that the transform knows its input type by the time
        // its output is connected.
        hr = graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(transform, PINDIR_INPUT));
        if (FAILED(hr)) return hr;
        return graph->Connect(PinOf(transform, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT));
    }
};

}  // namespace

TEST(Graph, TestCameraFramesArriveWhenDueWithRisingTimesAndMovingPicture) {
    CameraGraph g;
    ASSERT_EQ(g.Build(320, 240, 400000, -1, /*manualClock=*/true), S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(PinOf(g.renderer, PINDIR_INPUT)->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(VideoInfoOf(&connected)->bmiHeader.biWidth, 320);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller.
    FreeMediaType(connected);

    // The frame due at stream time 0 comes at once; the next one waits for its time,
    // however often the camera looks at the clock.
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.recorder->WaitForFrames(1, 10s));
    // Counting clock reads gives the camera its chances to send too early without a fixed sleep,
    // so the result does not depend on the speed of the machine.
    ASSERT_TRUE(g.clock->WaitForReads(5));
    EXPECT_EQ(g.recorder->Starts().size(), 1u);

    // One second on: the frames due up to 1.0 s at 25 per second, and no more.
    g.clock->Advance(UNITS);
    // Frame n is due at n * 400000, and 25 * 400000 is exactly one second, so frames 0 to 25 are
    // due: 26 in all.
    ASSERT_TRUE(g.recorder->WaitForFrames(26, 10s));
    ASSERT_TRUE(g.clock->WaitForReads(5));
    ASSERT_EQ(g.control->Stop(), S_OK);

    auto starts = g.recorder->Starts();
    ASSERT_EQ(starts.size(), 26u);
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], static_cast<REFERENCE_TIME>(i) * 400000);
    // Three bytes a pixel; a row of 960 bytes is already a multiple of four and needs no padding.
    ASSERT_EQ(g.recorder->First().size(), 320u * 240u * 3u);
    EXPECT_NE(g.recorder->First(), g.recorder->Last());
}

TEST(Graph, StreamTimeStandsStillWhilePausedAndGoesOnAfterRun) {
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    CComPtr<IMediaControl> control;
    CComPtr<IMediaFilter> timing;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&timing)), S_OK);
    CManualReferenceClock* clock = nullptr;
    ASSERT_EQ(timing->SetSyncSource(CManualReferenceClock::Make(&clock, 10 * UNITS)), S_OK);
    CStateFilter* filter = nullptr;
    ASSERT_EQ(graph->AddFilter(MakeFilter(&filter), L"Filter"), S_OK);
    // The time starts at -1, so a call that wrote nothing could not pass for stream time 0.
    auto streamTime = [&] {
        REFERENCE_TIME time = -1;
        EXPECT_EQ(filter->StreamTime(time), S_OK);
        return time;
    };

    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(streamTime(), 0);
    clock->Advance(3 * UNITS);
    EXPECT_EQ(streamTime(), 3 * UNITS);
    ASSERT_EQ(control->Pause(), S_OK);
    // A paused graph still counts as not stopped, so its clock cannot be taken away.
    EXPECT_EQ(timing->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
    // The pause came at clock time 13 s and the run comes at 20 s. The run start moves from 10 s
    // to 17 s, and 20 - 17 gives the 3 s reached before.
    clock->Advance(7 * UNITS);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(streamTime(), 3 * UNITS) << "the run start moves on by the 7 s spent paused";
    clock->Advance(UNITS);
    EXPECT_EQ(streamTime(), 4 * UNITS);
    // A second pause adds its span too.
    ASSERT_EQ(control->Pause(), S_OK);
    // Paused at 21 s and run at 23 s: the start moves from 17 s to 19 s, so stream time is still 4
    // s.
    clock->Advance(2 * UNITS);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(streamTime(), 4 * UNITS);
    EXPECT_EQ(filter->Starts(), (std::vector<REFERENCE_TIME>{10 * UNITS, 17 * UNITS, 19 * UNITS}));

    // A stop forgets the stream time: the next run, straight or through a pause, starts at 0.
    ASSERT_EQ(control->Stop(), S_OK);
    // The clock moves both while stopped and while paused, to 25 s in the end. Neither second may
    // count, and the 4 s from before the stop must be gone.
    clock->Advance(UNITS);
    ASSERT_EQ(control->Pause(), S_OK);
    clock->Advance(UNITS);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(streamTime(), 0);
    ASSERT_EQ(control->Stop(), S_OK);
}

TEST(Graph, AFilterFailingRunLeavesEveryFilterAndTheGraphAsTheyWere) {
    constexpr HRESULT kFailure = VFW_E_NO_CLOCK;
    struct Case {
        FILTER_STATE before;
        const char* restore;  // the call that returns an already running filter
    };
    for (const Case& c : {Case{State_Stopped, "stop"}, Case{State_Paused, "pause"}}) {
        SCOPED_TRACE(c.before);
        CComPtr<IGraphBuilder> graph;
        ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  S_OK);
        CComPtr<IMediaControl> control;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
        // Filters without connections run in the order they were added.
        CStateFilter *first = nullptr, *failing = nullptr, *last = nullptr;
        // The failing filter stands in the middle, so that one filter has to be taken back and one
        // must not be reached.
        ASSERT_EQ(graph->AddFilter(MakeFilter(&first), L"First"), S_OK);
        ASSERT_EQ(graph->AddFilter(MakeFilter(&failing, kFailure), L"Failing"), S_OK);
        ASSERT_EQ(graph->AddFilter(MakeFilter(&last), L"Last"), S_OK);
        if (c.before == State_Paused) {
            ASSERT_EQ(control->Pause(), S_OK);
        }

        EXPECT_EQ(control->Run(), kFailure);
        // Starts at a value that is no filter state, so that an unwritten result fails the
        // comparison.
        OAFilterState state = -1;
        ASSERT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, c.before);
        for (CStateFilter* filter : {first, failing, last}) EXPECT_EQ(filter->State(), c.before);
        // The first filter did run, and was taken back.
        ASSERT_FALSE(first->Calls().empty());
        // The way back depends on where the graph was: a stopped graph stops the filter again,
        // while a paused one only pauses it.
        EXPECT_EQ(first->Calls().back(), c.restore);
        EXPECT_EQ(first->Starts().size(), 1u);
        EXPECT_TRUE(last->Starts().empty());
        ASSERT_EQ(control->Stop(), S_OK);
    }
}

TEST(Graph, StillPictureSettingKeepsFramesEqual) {
    TestCameraSettings settings;
    // Saved before Build creates the camera, so that the setting is in place by then.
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
    // The recorder keeps the start times of both runs in one list, so this count is the index of
    // the second run's first frame. After 4 frames, say, the test waits for 7 and expects entry 4
    // to be 0.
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
    // The window is never shown; it is there only to have a message queue entry addressed to it.
    HWND window = CreateWindowExW(0, L"GraphEventsTest", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    CameraGraph g;
    ASSERT_EQ(g.Build(160, 120, 100000, /*failAt=*/2), S_OK);
    CComPtr<IMediaEventEx> events;
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
    constexpr UINT kGraphNotify = WM_USER + 1;
    // The 77 comes back as lParam, which lets the loop below tell this notification by more than
    // its message number.
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphNotify, 77), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);

    MSG msg{};
    bool notified = false;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!notified && std::chrono::steady_clock::now() < deadline) {
        // PeekMessageW returns at once when nothing is waiting; GetMessageW would block for ever
        // if the event never came.
        if (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
            notified = msg.message == kGraphNotify && msg.lParam == 77;
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    ASSERT_TRUE(notified);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The message only says that something happened; the event itself waits in the graph's queue.
    // The timeout of 0 is enough because it was queued by the time the message arrived.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(static_cast<HRESULT>(p1), E_FAIL);
    // The queue is empty now, so the error was reported once and no other event followed it.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    g.control->Stop();
    // The failing index counts from 0: frames 0 and 1 pass, and frame 2 fails.
    EXPECT_EQ(g.recorder->Starts().size(), 2u);  // the failed frame and later ones never arrive
    DestroyWindow(window);
}

TEST(Graph, RemoveFilterBreaksItsConnections) {
    CameraGraph g;
    ASSERT_EQ(g.Build(320, 240, 400000), S_OK);
    // The transform had a link on each side, so both neighbours must end up unconnected while
    // staying in the graph.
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
    // A success code: the filter is added all the same, under a changed name.
    EXPECT_EQ(graph->AddFilter(second, L"R"), VFW_S_DUPLICATE_NAME);
    FILTER_INFO info{};
    second->QueryFilterInfo(&info);
    EXPECT_STREQ(info.achName, L"R 0001");
    // QueryFilterInfo adds a reference to the graph it returns, which the caller must release or
    // the graph is never destroyed.
    info.pGraph->Release();
}
