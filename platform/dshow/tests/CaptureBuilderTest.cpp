/*
 * Drives the capture graph builder against the test camera: rendering a stream through other
 * filters, falling back when a preview is requested, and finding interfaces on pins. Every test
 * starts from its own graph with the camera already added, then adds the filters it needs before
 * asking the builder to connect them. The expected codes distinguish plain success from success
 * with a note, so they are compared exactly where that matters.
 */
#include <gtest/gtest.h>

#include "platform/dshow/DShow.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/dshow/tests/TestFilters.h"

using namespace testing_support;

namespace {

struct Builder {
    CComPtr<IGraphBuilder> graph;
    CComPtr<ICaptureGraphBuilder2> builder;
    CComPtr<IBaseFilter> camera;

    // The builder is given the graph before any test calls RenderStream, so that both work on the
    // same filters. The camera joins the graph but stays unconnected.
    Builder() {
        DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        DShowCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, IID_ICaptureGraphBuilder2,
                            reinterpret_cast<void**>(&builder));
        builder->SetFiltergraph(graph);
        DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera));
        graph->AddFilter(camera, L"Camera");
    }
};

}  // namespace

TEST(CaptureBuilder, InterleavedFailsAndVideoConnectsThroughIntermediate) {
    Builder b;
    auto transform = MakeFilter<CPassThroughTransform>(nullptr);
    CRecordingRenderer* recorder = nullptr;
    auto renderer = MakeFilter(&recorder);
    b.graph->AddFilter(transform, L"jvxXForm");
    b.graph->AddFilter(renderer, L"jvxDest");
    // The camera offers no interleaved stream, so this attempt must fail. It must also leave the
    // capture pin unconnected, since the next call uses that pin.
    EXPECT_TRUE(FAILED(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, b.camera, nullptr,
                                               transform)));
    ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, b.camera, nullptr, transform), S_OK);
    // The second leg starts at the transform, whose output pin has no capture category to match;
    // null for category and type accepts any pin.
    ASSERT_EQ(b.builder->RenderStream(nullptr, nullptr, transform, nullptr, renderer), S_OK);
    CComPtr<IPin> other;
    // Checks from the far end that the chain really reaches the renderer, beyond what the return
    // codes say.
    EXPECT_EQ(PinOf(renderer, PINDIR_INPUT)->ConnectedTo(&other), S_OK);
    // The camera's pin is taken now.
    EXPECT_TRUE(FAILED(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, b.camera, nullptr, renderer)));
}

TEST(CaptureBuilder, PreviewFallsBackToCapturePinAndDefaultRenderer) {
    Builder b;
    auto grabber = CComPtr<IBaseFilter>();
    ASSERT_EQ(DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabber)),
              S_OK);
    b.graph->AddFilter(grabber, L"SampleGrabber");
    // Two fallbacks meet in this call. The preview request is served by the capture pin, reported
    // by a success code other than S_OK, and the null sink makes the builder supply a renderer.
    EXPECT_EQ(b.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, b.camera, grabber, nullptr),
              VFW_S_NOPREVIEWPIN);
    CComPtr<IBaseFilter> renderer;
    // The test never added this filter, so finding it by name shows that the builder put it in the
    // graph.
    ASSERT_EQ(b.graph->FindFilterByName(L"Video Renderer", &renderer), S_OK);
    CComPtr<IVideoWindow> window;
    // The window interface is asked of the graph, not of the renderer, as a program would do it.
    EXPECT_EQ(b.graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)), S_OK);
}

TEST(CaptureBuilder, FindInterfaceOnCapturePinAndFilter) {
    Builder b;
    CComPtr<IAMStreamConfig> config;
    // The same interface is requested twice with only the media type changed, so this failure
    // comes from the pin not matching the type, not from a missing interface.
    EXPECT_TRUE(FAILED(b.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, b.camera,
                                                IID_IAMStreamConfig, reinterpret_cast<void**>(&config))));
    EXPECT_EQ(b.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, b.camera, IID_IAMStreamConfig,
                                       reinterpret_cast<void**>(&config)),
              S_OK);
    EXPECT_NE(config.p, nullptr);
    CComPtr<IAMVfwCaptureDialogs> dialogs;
    // Here the pin matches but does not have the interface, and that must be reported as
    // E_NOINTERFACE.
    EXPECT_EQ(b.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, b.camera, IID_IAMVfwCaptureDialogs,
                                       reinterpret_cast<void**>(&dialogs)),
              E_NOINTERFACE);
}

TEST(CaptureBuilder, FindInterfaceWalksUpstream) {
    Builder b;
    auto transform = MakeFilter<CPassThroughTransform>(nullptr);
    b.graph->AddFilter(transform, L"XForm");
    // The search below begins at the transform, and this connection is its only path to the
    // camera's pin.
    ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, b.camera, nullptr, transform), S_OK);
    CComPtr<IKsPropertySet> properties;
    EXPECT_EQ(b.builder->FindInterface(nullptr, nullptr, transform, IID_IKsPropertySet,
                                       reinterpret_cast<void**>(&properties)),
              S_OK);
}
