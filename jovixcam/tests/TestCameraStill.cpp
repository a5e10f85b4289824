/*
 * Takes one picture from the test camera by running it through a sample grabber into a null
 * renderer. The grabber passes its buffers to a collector, on which the calling thread waits. A
 * refused connection or a timeout fails the running test but doesn't stop the function, which then
 * returns whatever was collected.
 */
#include "jovixcam/tests/TestCameraStill.h"

#include <gtest/gtest.h>

#include "jovixcam/grab/FrameCollector.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/tests/TestFilters.h"

namespace testing_support {

namespace {

CComPtr<IBaseFilter> Make(REFCLSID clsid) {
    CComPtr<IBaseFilter> filter;
    DShowCreateInstance(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

}  // namespace

std::vector<BYTE> TestCameraStill() {
    CComPtr<IGraphBuilder> graph;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    auto camera = Make(CLSID_DezoduTestCamera);
    auto grabberFilter = Make(CLSID_SampleGrabber);
    auto sink = Make(CLSID_NullRenderer);
    CComPtr<ISampleGrabber> grabber;
    grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
    CMediaType wanted;
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    // Must come before the pins are connected, since it limits which types the grabber accepts.
    grabber->SetMediaType(&wanted);
    CFrameCollector collector(1);
    grabber->SetCallback(&collector, 1);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(grabberFilter, L"Grabber");
    graph->AddFilter(sink, L"Sink");
    EXPECT_EQ(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(grabberFilter, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph->Connect(PinOf(grabberFilter, PINDIR_OUTPUT), PinOf(sink, PINDIR_INPUT)), S_OK);
    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Run();
    EXPECT_TRUE(collector.WaitAll(20000));
    control->Stop();
    // The collector is destroyed before the grabber, being declared later, so the grabber must let
    // go of it first.
    grabber->SetCallback(nullptr, 1);
    auto frames = collector.Take();
    return frames.empty() ? std::vector<BYTE>{} : frames.front();
}

}  // namespace testing_support
