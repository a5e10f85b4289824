/*
 * Puts a sample grabber between the test camera and a recorder and checks that it accepts only the
 * media type it was told to, that its callback may change the picture in place, and that the
 * changed bytes are what the recorder receives. It ends by asking the grabber for the buffer it
 * kept.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/dshow/DShow.h"
#include "platform/dshow/tests/TestFilters.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Blackens the first row in place and counts its calls.
class BlackenFirstRow : public CTestGrabberCB {
public:
    // Runs while the graph is streaming, outside the test's own thread, which is why the counters
    // are atomic.
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE* buffer, long length) override {
        lastLength = length;
        std::fill(buffer, buffer + 160 * 3, BYTE{0});
        ++calls;
        return S_OK;
    }
    std::atomic<int> calls{0};
    std::atomic<long> lastLength{0};
};

}  // namespace

TEST(SampleGrabber, CallbackChangesReachDownstream) {
    CComPtr<IGraphBuilder> graph;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    CComPtr<IBaseFilter> camera, grabber;
    DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera));
    DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabber));
    CRecordingRenderer* recorder = nullptr;
    auto renderer = MakeFilter(&recorder);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(grabber, L"SampleGrabber");
    graph->AddFilter(renderer, L"Recorder");

    CComPtr<ISampleGrabber> grab;
    ASSERT_EQ(grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grab)), S_OK);
    CMediaType wanted;
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_YUY2;
    grab->SetMediaType(&wanted);
    // The grabber insists on YUY2, which the camera's pin cannot satisfy, so the link must fail
    // and leave both pins free for the second try.
    EXPECT_TRUE(FAILED(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(grabber, PINDIR_INPUT))));
    wanted.subtype = MEDIASUBTYPE_RGB24;
    grab->SetMediaType(&wanted);
    ASSERT_EQ(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(grabber, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph->Connect(PinOf(grabber, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)), S_OK);

    CComPtr<IAMStreamConfig> config;
    BlackenFirstRow callback;
    // Needed for GetCurrentBuffer at the end, which has nothing to return unless samples are kept.
    grab->SetBufferSamples(TRUE);
    // The 1 selects BufferCB; 0 would select SampleCB.
    ASSERT_EQ(grab->SetCallback(&callback, 1), S_OK);

    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(recorder->WaitForFrames(3, 5s));
    control->Stop();
    // A frame passes the callback before it reaches the recorder, so 3 recorded frames mean at
    // least 3 calls.
    EXPECT_GE(callback.calls.load(), 3);
    EXPECT_EQ(callback.lastLength.load(), 320 * 240 * 3);
    auto frame = recorder->Last();
    ASSERT_EQ(frame.size(), 320u * 240u * 3u);
    // Looks at the same 480 bytes that the callback cleared.
    EXPECT_TRUE(std::all_of(frame.begin(), frame.begin() + 160 * 3, [](BYTE b) { return b == 0; }));
    long size = 0;
    // A null buffer asks only for the size needed.
    ASSERT_EQ(grab->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, 320 * 240 * 3);
}
