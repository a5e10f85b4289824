/*
 * Checks CCaptureGraph on registered cameras whose formats and behaviour the tests control. A test
 * registers a camera, binds its moniker through AddVideoSource and reads back the format the graph
 * set on the camera's stream. The preview tests build the chain with the test transform and
 * renderer, which are reached through the pointers in test_filters, and move a manual clock so
 * that frame counts are exact. The last tests follow references: who holds the graph, what is
 * registered in the running object table, and whether Close lets everything go.
 */
#include <chrono>
#include <cwchar>
#include <string>
#include <vector>

#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/tests/CaptureFixture.h"
#include "jovixserv/engine/capture/tests/TestOwnFilters.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMem.h"
#include "platform/com/tests/RunningNames.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/tests/ManualReferenceClock.h"
#include "platform/kernel/Thread.h"

using namespace std::chrono_literals;

namespace {

// Only the subtype differs from an RGB24 capability; the remaining fields stay as
// MakeRgb24Capability filled them. That is enough here, because the tests compare subtype and
// picture size.
CaptureCapability Yuy2Capability(LONG width, LONG height) {
    CaptureCapability capability =
        MakeRgb24Capability({width, height}, {width, height}, 1, 333333, 10000000, {width, height});
    capability.mediaType.subtype = MEDIASUBTYPE_YUY2;
    return capability;
}

// Minimum and maximum size are equal, so the capability offers a single size. Intervals are in
// units of 100 ns: 40000 is 4 ms a frame and 10000000 is one second.
CaptureCapability FixedRgb24(LONG width, LONG height) {
    return MakeRgb24Capability({width, height}, {width, height}, 1, 40000, 10000000, {width, height});
}

}  // namespace

class CaptureGraphTest : public CaptureFixture {
protected:
    // A graph on the fake camera `name`; the camera's object in `camera`.
    std::unique_ptr<CCaptureGraph> GraphOn(const char* name) {
        std::unique_ptr<CCaptureGraph> graph;
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that returns a pointer. A failed Create therefore comes back as null and the
        // caller has to cope with it.
        EXPECT_EQ(CCaptureGraph::Create(check.get(), window, &graph), S_OK);
        if (!graph) return graph;
        CComPtr<IMoniker> moniker = MonikerOf(name);
        EXPECT_TRUE(moniker);
        EXPECT_EQ(graph->AddVideoSource(moniker, nullptr), S_OK);
        return graph;
    }
};

TEST_F(CaptureGraphTest, CreateNeedsInstanceAndOwner) {
    struct Case {
        const char* name;
        bool instance, owner;
        HRESULT result;
    };
    // Each row leaves out one argument, so an E_POINTER can be traced to that argument alone; the
    // last row shows that the same call succeeds with both.
    for (const Case& c : {Case{"no instance", false, true, E_POINTER},
                          Case{"no owner", true, false, E_POINTER}, Case{"both", true, true, S_OK}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCaptureGraph> graph;
        EXPECT_EQ(
            CCaptureGraph::Create(c.instance ? check.get() : nullptr, c.owner ? window : nullptr, &graph),
            c.result);
        // The output is filled exactly when the call succeeds: a failed Create must leave the
        // pointer null.
        EXPECT_EQ(graph != nullptr, SUCCEEDED(c.result));
    }
    EXPECT_EQ(CCaptureGraph::Create(check.get(), window, nullptr), E_POINTER);
}

TEST_F(CaptureGraphTest, InitGraphTwiceIsUnexpected) {
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    EXPECT_EQ(graph.InitGraph(), S_OK);
    // The second call is refused, and the refusal leaves a graph that still answers: SetFormat
    // below reports S_FALSE, not an error, while there is no camera to set.
    EXPECT_EQ(graph.InitGraph(), E_UNEXPECTED);
    EXPECT_EQ(graph.SetFormat(320, 240, 666666, &MEDIASUBTYPE_RGB24), S_FALSE);  // no camera yet
}

TEST_F(CaptureGraphTest, AddVideoSourceChoosesRgb24OfTheAskedSize) {
    CFakeCamera* camera = nullptr;
    // The current type is 640 x 480 at 333333, and the first capability has that size too. A graph
    // that kept the current type or took the first entry would fail the checks on width and
    // interval below.
    AddFakeCamera(L"Fake", {FixedRgb24(640, 480), FixedRgb24(320, 240), Yuy2Capability(320, 240)},
                  MakeRgb24Type(640, 480, 333333), &camera);
    auto graph = GraphOn("Fake");
    ASSERT_NE(camera, nullptr);
    // Adding the source sets the format once, without a call to SetFormat by the test. The size
    // and interval checked below are thus the graph's own starting values: 320 x 240 at 666666,
    // which is 15 frames a second.
    ASSERT_EQ(camera->stream->setCount, 1);
    const VIDEOINFOHEADER* chosen = VideoInfoOf(&camera->stream->lastSet);
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(IsEqualGUID(camera->stream->lastSet.subtype, MEDIASUBTYPE_RGB24));
    EXPECT_EQ(chosen->bmiHeader.biWidth, 320);
    EXPECT_EQ(chosen->bmiHeader.biHeight, 240);
    EXPECT_EQ(chosen->AvgTimePerFrame, 666666);
}

TEST_F(CaptureGraphTest, SubtypeWinsOverSize) {
    CFakeCamera* camera = nullptr;
    // The current format is YUY2 at the asked size; only RGB24 at 640 x 480 has the subtype.
    CMediaType yuy2 = Yuy2Capability(320, 240).mediaType;
    AddFakeCamera(L"Fake", {Yuy2Capability(320, 240), FixedRgb24(640, 480)}, yuy2, &camera);
    auto graph = GraphOn("Fake");
    // Both capabilities miss something: YUY2 has the right size, RGB24 the right subtype. The
    // RGB24 one must win, even though this makes the picture 640 wide instead of 320.
    EXPECT_TRUE(IsEqualGUID(camera->stream->lastSet.subtype, MEDIASUBTYPE_RGB24));
    EXPECT_EQ(VideoInfoOf(&camera->stream->lastSet)->bmiHeader.biWidth, 640);
}

TEST_F(CaptureGraphTest, RangeCapabilityIsFittedOnItsGranularity) {
    CFakeCamera* camera = nullptr;
    // Sizes of the range are the minimum plus whole steps of 16: 240 rows are not one of
    // them (120 + 7 x 16 = 232 is the largest up to 240).
    auto range = MakeRgb24Capability({160, 120}, {640, 480}, 16, 333333, 10000000, {160, 120});
    AddFakeCamera(L"Fake", {range}, MakeRgb24Type(160, 120, 333333), &camera);
    auto graph = GraphOn("Fake");
    struct Case {
        int width, height;
        LONG fittedWidth, fittedHeight;
    } cases[] = {{320, 240, 320, 232}, {320, 248, 320, 248}, {330, 250, 320, 248}, {100, 100, 160, 120}, {1000, 900, 640, 480}};
    for (const auto& c : cases) {
        EXPECT_EQ(graph->SetFormat(c.width, c.height, 666666, &MEDIASUBTYPE_RGB24), S_OK);
        const VIDEOINFOHEADER* chosen = VideoInfoOf(&camera->stream->lastSet);
        EXPECT_EQ(chosen->bmiHeader.biWidth, c.fittedWidth) << c.width;
        EXPECT_EQ(chosen->bmiHeader.biHeight, c.fittedHeight) << c.height;
    }
}

TEST_F(CaptureGraphTest, SetFormatRefusesBadArguments) {
    CFakeCamera* camera = nullptr;
    AddFakeCamera(L"Fake", {FixedRgb24(320, 240)}, MakeRgb24Type(320, 240, 333333), &camera);
    auto graph = GraphOn("Fake");
    // The count is taken after GraphOn, because adding the source has already set a format once.
    // Only changes made by the refused calls would show against it.
    int before = camera->stream->setCount;
    // One unit below the 40000 that the camera offers as its shortest interval. The last call of
    // the test uses exactly 40000 and passes, so the limit itself is allowed.
    EXPECT_EQ(graph->SetFormat(320, 240, 39999, &MEDIASUBTYPE_RGB24), E_INVALIDARG);
    EXPECT_EQ(graph->SetFormat(1, 240, 666666, &MEDIASUBTYPE_RGB24), E_INVALIDARG);
    EXPECT_EQ(graph->SetFormat(320, 1, 666666, &MEDIASUBTYPE_RGB24), E_INVALIDARG);
    EXPECT_EQ(graph->SetFormat(320, 240, 666666, nullptr), E_POINTER);
    // A refused call must return before it reaches the camera: the stream has seen no further
    // format.
    EXPECT_EQ(camera->stream->setCount, before);
    EXPECT_EQ(graph->SetFormat(320, 240, 40000, &MEDIASUBTYPE_RGB24), S_OK);
}

TEST_F(CaptureGraphTest, BuildPreviewTwiceAnswersFalseTheSecondTime) {
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    // This call also must not leave the graph marked as built, or the BuildPreview after
    // AddVideoSource would answer S_FALSE instead of S_OK.
    EXPECT_EQ(graph.BuildPreview(), E_UNEXPECTED);  // no camera
    ASSERT_EQ(graph.AddVideoSource(MonikerOf("Dezodu Test Camera"), nullptr), S_OK);
    EXPECT_EQ(graph.BuildPreview(), S_OK);
    EXPECT_FALSE(graph.IsInterleaved());
    EXPECT_EQ(graph.BuildPreview(), S_FALSE);
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(graph.Graph()->FindFilterByName(L"jvxXForm", &filter), S_OK);
    // The next FindFilterByName writes a new reference into the same pointer, so the first one has
    // to be released before its address is passed again.
    filter.Release();
    EXPECT_EQ(graph.Graph()->FindFilterByName(L"jvxDest", &filter), S_OK);
}

TEST_F(CaptureGraphTest, FailedBuildIsBuiltAgainOnRetry) {
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    ASSERT_EQ(graph.AddVideoSource(MonikerOf("Dezodu Test Camera"), nullptr), S_OK);
    // The flag is global and makes CreateDestFilter answer null, so the build breaks off at the
    // renderer. It is cleared before the retry, and since only EXPECT stands in between, a failed
    // check cannot leave it set for later tests.
    test_filters::failDest = true;
    EXPECT_EQ(graph.BuildPreview(), E_FAIL);
    EXPECT_FALSE(graph.IsPreviewBuilt());
    test_filters::failDest = false;
    EXPECT_EQ(graph.BuildPreview(), S_OK);
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(graph.Graph()->FindFilterByName(L"jvxXForm", &filter), S_OK);
    filter.Release();
    // A filter graph gives a filter whose name is taken a numbered name. A transform left over
    // from the failed build would therefore make the second one appear as "jvxXForm 0001".
    EXPECT_EQ(graph.Graph()->FindFilterByName(L"jvxXForm 0001", &filter), VFW_E_NOT_FOUND);
}

TEST_F(CaptureGraphTest, TestCameraRunsThroughTheChain) {
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    ASSERT_EQ(graph.AddVideoSource(MonikerOf("Dezodu Test Camera"), nullptr), S_OK);
    ASSERT_EQ(graph.BuildPreview(), S_OK);
    // BuildPreview makes the renderer, so the pointer is valid only from here on, and it belongs
    // to this build: a later build puts another renderer in its place.
    auto* recorder = test_filters::lastRenderer;
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(graph.IsRunning());
    // On a clock that only the test moves: the first frame comes at once, the next ones
    // when they are due.
    CComPtr<IMediaFilter> timing;
    ASSERT_EQ(graph.Graph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&timing)), S_OK);
    testing_support::CManualReferenceClock* clock = nullptr;
    // The clock is set before Run, so that the frames' due times are measured on it from the first
    // frame. Without it they would follow real time and the exact counts below would depend on the
    // machine's speed.
    ASSERT_EQ(timing->SetSyncSource(testing_support::CManualReferenceClock::Make(&clock)), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(graph.IsRunning());
    ASSERT_TRUE(recorder->WaitForFrames(1, 10s));
    // The frame count is checked only after the clock has been read again while standing still. An
    // early second frame would have had its chance to arrive and would break the count of one.
    ASSERT_TRUE(clock->WaitForReads(5));
    EXPECT_EQ(recorder->Starts().size(), 1u);
    // UNITS is one second, 10000000. Frame 16 has the start time 15 x 666666 = 9999990 and is due,
    // frame 17 would start at 10666656 and is not, so the count must be exactly 16.
    clock->Advance(UNITS);
    ASSERT_TRUE(recorder->WaitForFrames(16, 10s));  // 15 per second: the 16th is due at 1 s
    ASSERT_TRUE(clock->WaitForReads(5));
    EXPECT_EQ(recorder->Starts().size(), 16u);
    EXPECT_FALSE(graph.IsFaceFound());
    // The flag is set straight on the transform that the graph made, so the answer of IsFaceFound
    // shows that the graph asks this filter and does not keep an earlier answer.
    test_filters::lastTransform->faceFound = true;
    EXPECT_TRUE(graph.IsFaceFound());
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_FALSE(graph.IsRunning());

    // Read after Stop, when no more frames arrive. Start times are whole multiples of 666666, so
    // rounding does not add up from frame to frame.
    auto starts = recorder->Starts();
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], static_cast<REFERENCE_TIME>(i) * 666666);
    EXPECT_EQ(recorder->First().size(), 320u * 240u * 3u);
    // The test camera's picture changes with time; equal first and last frames would mean that one
    // picture was repeated.
    EXPECT_NE(recorder->First(), recorder->Last());

    // Torn down and built again, it runs again.
    EXPECT_EQ(graph.TearDownPreview(), S_OK);
    // The old transform had its flag set to true. The false here shows that a graph without a
    // preview does not go on answering from a filter it has dropped.
    EXPECT_FALSE(graph.IsFaceFound());
    ASSERT_EQ(graph.BuildPreview(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    clock->Advance(UNITS);
    // The pointer is read again because the rebuild made a new renderer; `recorder` belongs to the
    // chain that was torn down. The second frame is due 666666 after the first, well within the
    // second just added to the clock.
    EXPECT_TRUE(test_filters::lastRenderer->WaitForFrames(2, 5s));
    EXPECT_EQ(graph.Close(), S_OK);
}

TEST_F(CaptureGraphTest, TestCameraOffersNoDialogs) {
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    ASSERT_EQ(graph.AddVideoSource(MonikerOf("Dezodu Test Camera"), nullptr), S_OK);
    EXPECT_FALSE(graph.HasFormatDialog());
    EXPECT_FALSE(graph.HasSourceDialog());
    EXPECT_FALSE(graph.HasDisplayDialog());
    EXPECT_FALSE(graph.HasFilterPages());
    EXPECT_FALSE(graph.HasCapturePinPages());
    EXPECT_FALSE(graph.HasPreviewPinPages());
    EXPECT_FALSE(graph.HasTvTunerPages());
    EXPECT_FALSE(graph.HasCrossbarPages());
    EXPECT_FALSE(graph.HasSecondCrossbarPages());
    // Asking for a dialog that is not offered answers S_FALSE, which counts as success, so a
    // caller must compare with S_OK to learn whether something was shown.
    EXPECT_EQ(graph.ShowFormatDialog(), S_FALSE);
    EXPECT_EQ(graph.ShowSourceDialog(), S_FALSE);
    EXPECT_EQ(graph.ShowFilterPages(), S_FALSE);
    EXPECT_EQ(graph.ShowCrossbarPages(), S_FALSE);
}

TEST_F(CaptureGraphTest, RemoveDownstreamNeedsAGraph) {
    auto loose = testing_support::MakeFilter<testing_support::CRecordingRenderer>(nullptr);
    // The filter was never added to a graph and none is passed, so there is nothing to remove
    // connections from; the call must fail cleanly on the null graph.
    EXPECT_EQ(RemoveDownstream(loose, nullptr), E_FAIL);
}

namespace {

using testing_support::RunningNames;

// Looks an object up by its display name, such as "!registering camera". The leading "!" is the
// delimiter, which CreateItemMoniker adds itself, so it is skipped to get the item name; an empty
// name has no such character and is refused first. A name that is not registered gives null.
CComPtr<IUnknown> RunningObject(const std::wstring& displayName) {
    CComPtr<IRunningObjectTable> table;
    CComPtr<IMoniker> moniker;
    CComPtr<IUnknown> object;
    if (displayName.empty() || FAILED(GetRunningObjectTable(0, &table)) ||
        FAILED(CreateItemMoniker(L"!", displayName.c_str() + 1, &moniker)))
        return nullptr;
    table->GetObject(moniker, &object);
    return object;
}

// A camera that, like the virtual camera, registers the graph it joins in the table.
class CRegisteringCamera : public CFakeCamera {
public:
    using CFakeCamera::CFakeCamera;
    // A filter is told that it leaves by a call with a null graph. The old registration is revoked
    // in both cases, so joining a second graph never leaves two entries; a cookie of 0 means that
    // nothing is registered.
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        CComPtr<IRunningObjectTable> table;
        GetRunningObjectTable(0, &table);
        if (cookie != 0) table->Revoke(cookie);
        cookie = 0;
        CComPtr<IMoniker> moniker;
        // With ROTFLAGS_REGISTRATIONKEEPSALIVE the table holds a strong reference to the graph.
        // While this filter stays joined the graph cannot go away, which is the situation that
        // Close has to resolve.
        if (graph != nullptr && SUCCEEDED(CreateItemMoniker(L"!", L"registering camera", &moniker)))
            table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker, &cookie);
        return CFakeCamera::JoinFilterGraph(graph, name);
    }
    DWORD cookie = 0;
};

}  // namespace

TEST_F(CaptureGraphTest, TheGraphIsInTheRunningObjectTableFromInitGraphToClose) {
    // The table outlives a single test, so an entry left by another one would spoil the count of
    // one below.
    ASSERT_TRUE(RunningNames().empty());
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    ASSERT_EQ(graph.InitGraph(), S_OK);
    const std::vector<std::wstring> names = RunningNames();
    ASSERT_EQ(names.size(), 1u);
    wchar_t pid[16];
    // The suffix has 13 characters, " pid " and eight hexadecimal digits, and fits the buffer of
    // 16 with its terminator.
    std::swprintf(pid, 16, L" pid %08x", static_cast<unsigned>(GetCurrentProcessId()));
    EXPECT_EQ(names[0].rfind(L"!FilterGraph ", 0), 0u) << names[0];
    // The distance from the suffix to the end equals its own length only if the name ends with it.
    // If it is absent, rfind gives npos and the subtraction wraps to the size plus one, which
    // cannot match, as the prefix alone has 13 characters.
    EXPECT_EQ(names[0].size() - names[0].rfind(pid), std::wcslen(pid)) << names[0];

    CComPtr<IGraphBuilder> builder;
    CComPtr<IUnknown> object = RunningObject(names[0]);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder)), S_OK);
    // From here `builder` is the test's only reference to the graph; keeping this one too would
    // make the count at the end come out above zero.
    object.Release();

    EXPECT_EQ(graph.Close(), S_OK);
    EXPECT_TRUE(RunningNames().empty());
    EXPECT_FALSE(RunningObject(names[0]));
    // Detach gives the reference up without releasing it, so that Release can be called by hand
    // and its return value, the remaining count, can be read.
    EXPECT_EQ(builder.Detach()->Release(), 0u);  // nothing else holds the graph after Close
}

TEST_F(CaptureGraphTest, CloseLetsAFilterThatHoldsTheGraphGo) {
    CRegisteringCamera* camera = nullptr;
    AddDevice(L"Holding camera", L"@device:sw:holding", [&camera](IBaseFilter** filter) {
        // The test keeps a bare pointer that holds no reference; the one handed out through
        // `filter` keeps the camera alive. The lambda writes to a local of the test, so it has to
        // run before the test ends, which GraphOn sees to by binding the moniker.
        camera = new CRegisteringCamera({FixedRgb24(320, 240)}, FixedRgb24(320, 240).mediaType);
        return camera->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
    });
    auto graph = GraphOn("Holding camera");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->cookie, 0u);
    // One entry is the graph's own, the other is the camera's registration of the same graph.
    EXPECT_EQ(RunningNames().size(), 2u);
    CComPtr<IGraphBuilder> builder;
    // The object returned by RunningObject is a temporary and is released at the end of this
    // statement, so only `builder` still counts for the test.
    ASSERT_TRUE(SUCCEEDED(RunningObject(L"!registering camera")->QueryInterface(
        IID_IGraphBuilder, reinterpret_cast<void**>(&builder))));
    // The test holds this filter itself, so it survives Close and can still be asked which graph
    // it belongs to.
    CComPtr<IBaseFilter> extra = graph->AddFilterByClsid(CLSID_NullRenderer, L"Extra");
    ASSERT_TRUE(extra);

    // The camera revokes its entry only when it is told to leave. Close must therefore take the
    // filters out one by one and not wait for the graph's last reference to go, which the table
    // would hold for ever.
    EXPECT_EQ(graph->Close(), S_OK);
    EXPECT_TRUE(RunningNames().empty());
    FILTER_INFO info{};
    ASSERT_EQ(extra->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);  // every filter has left the graph
    if (info.pGraph != nullptr) info.pGraph->Release();
    EXPECT_EQ(builder.Detach()->Release(), 0u);
}

namespace {

// A plug-in's filter class, registered in this process: it makes the test camera.
class PluginCameraFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    // Counts the calls, so that the test can tell whether an object came from this registration or
    // from elsewhere.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** object) override {
        ++made;
        return DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
    int made = 0;
};

}  // namespace

// The preview adds the virtual camera, a registered plug-in, by its class.
TEST_F(CaptureGraphTest, AddFilterByClsidAlsoMakesRegisteredPluginClasses) {
    // Class registration further down needs COM to be initialized on this thread.
    CoInitialize(nullptr);
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    graph.InitGraph();
    const CLSID plugin = {0x5C7B3E10, 0x2A44, 0x4F0D, {0x8E, 0x61, 0x93, 0x2B, 0x0F, 0x7C, 0x55, 0x01}};
    // The first try runs before the class is registered and must give null. It also proves that
    // the later success comes from the registration and not from a class the graph knows.
    EXPECT_FALSE(graph.AddFilterByClsid(plugin, L"DovivCam")) << "not registered yet";
    CComPtr<PluginCameraFactory> factory;
    factory = MakeComObject<PluginCameraFactory>();
    DWORD cookie = 0;
    // REGCLS_MULTIPLEUSE lets one registration serve repeated requests, so a second creation would
    // raise `made` above 1 and not fail.
    ASSERT_EQ(CoRegisterClassObject(plugin, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    CComPtr<IBaseFilter> filter = graph.AddFilterByClsid(plugin, L"DovivCam");
    ASSERT_TRUE(filter);
    EXPECT_EQ(factory->made, 1);
    FILTER_INFO info{};
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"DovivCam");
    // QueryFilterInfo hands the graph out with a reference, which is why it is released by hand
    // right after the comparison.
    EXPECT_EQ(info.pGraph, graph.Graph());
    if (info.pGraph != nullptr) info.pGraph->Release();
    // The graph's own classes still come from the graph.
    EXPECT_TRUE(graph.AddFilterByClsid(CLSID_SampleGrabber, L"SampleGrabber"));
    // Still 1: the grabber was made without asking the plug-in's factory.
    EXPECT_EQ(factory->made, 1);
    graph.Close();
    // The registration is valid for the whole process, so it is taken back to keep the class from
    // later tests.
    CoRevokeClassObject(cookie);
    CoUninitialize();
}
