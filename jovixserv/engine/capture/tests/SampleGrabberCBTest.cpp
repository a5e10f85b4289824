/*
 * Checks that the grabber callback blackens the strip marker in an RGB24 frame and leaves the
 * other bytes as they were. The first tests call BufferCB directly on a buffer filled with one
 * value, so that each changed byte shows. The last one runs a real filter graph in which a first
 * grabber carries the callback and a second one, further down, keeps a copy of the result. That
 * copy is taken on the streaming thread and fetched by polling.
 */
#include "jovixserv/engine/capture/SampleGrabberCB.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/kernel/Thread.h"

TEST(SampleGrabberCB, BlackensTheStripMarkerOnly) {
    CSampleGrabberCB callback;
    std::vector<BYTE> frame(320 * 240 * 3, 0xAB);
    ASSERT_EQ(callback.BufferCB(0.0, frame.data(), static_cast<long>(frame.size())), S_OK);
    // Two rows of 320 x 3 = 960 bytes and four pixels of 3 bytes give 1932. The marker is 96 bytes
    // long, which is 32 pixels, so bytes 1932 to 2027 must be zero.
    const size_t first = 320 * 6 + 12;  // pixel 4 of the third row
    for (size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(frame[i], (i >= first && i < first + 96) ? 0 : 0xAB) << i;
}

TEST(SampleGrabberCB, ShortBufferIsLeftAlone) {
    CSampleGrabberCB callback;
    callback.SetWidth(320);
    // 2027 bytes, one less than the marker's end at 2028. The callback must not blacken the part
    // that would fit, but leave the whole buffer alone.
    std::vector<BYTE> frame(320 * 6 + 12 + 95, 0xAB);
    EXPECT_EQ(callback.BufferCB(0.0, frame.data(), static_cast<long>(frame.size())), S_OK);
    for (BYTE b : frame) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(callback.BufferCB(0.0, nullptr, 100), E_POINTER);
}

TEST(SampleGrabberCB, NotReferenceCounted) {
    CSampleGrabberCB callback;
    // The counts are constants, so a Release never destroys the object and it can live on the
    // stack. Its owner must keep it alive for as long as a grabber may call it.
    EXPECT_EQ(callback.AddRef(), 2u);
    EXPECT_EQ(callback.Release(), 1u);
    void* object = nullptr;
    EXPECT_EQ(callback.QueryInterface(IID_ISampleGrabberCB, &object), S_OK);
    EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(&callback));
    EXPECT_EQ(callback.QueryInterface(IID_IMediaSample, &object), E_NOINTERFACE);
}

namespace {

// Keeps a copy of the first buffer it sees.
class FirstBuffer : public ISampleGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISampleGrabberCB)) return E_NOINTERFACE;
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    // Constant counts as well: the object is a local of the test and must not be deleted through
    // Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    // Runs on the graph's streaming thread while the test polls Take, hence the lock. The buffer
    // belongs to the sample and is valid only during the call, so its bytes are copied.
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE* buffer, long length) override {
        std::lock_guard guard(lock);
        if (frame.empty()) frame.assign(buffer, buffer + length);
        return S_OK;
    }
    // Returns a copy, which is empty until the first frame has arrived.
    std::vector<BYTE> Take() {
        std::lock_guard guard(lock);
        return frame;
    }

private:
    std::mutex lock;
    std::vector<BYTE> frame;
};

// The result of the creation is not returned; a class that cannot be made shows as a null pointer,
// which the caller has to check.
CComPtr<IBaseFilter> MakeFilter(REFCLSID clsid) {
    CComPtr<IBaseFilter> filter;
    DShowCreateInstance(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    // Next writes a new reference into `pin`, so the pin of the previous round is released first.
    // The loop ends when Next no longer delivers a pin.
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
        PIN_DIRECTION d{};
        pin->QueryDirection(&d);
        if (d == direction) return pin;
    }
    return nullptr;
}

}  // namespace

// The camera at 320 and 640 wide, through the preview's grabber (told the connected width)
// and a second grabber that keeps what comes out: the marker area of the third row is black,
// and nothing else is, the second row's same bytes included.
TEST(SampleGrabberCB, BlanksTheMarkerOfTheRealFrameWidth) {
    CoInitialize(nullptr);
    // 320 is the width the callback assumes by itself; 640 shows that it really takes the width
    // from the connection.
    for (const LONG width : {320L, 640L}) {
        SCOPED_TRACE(width);
        const LONG height = width * 3 / 4;
        CComPtr<IGraphBuilder> graph;
        ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  S_OK);
        auto camera = MakeFilter(CLSID_DezoduTestCamera);
        auto blanking = MakeFilter(CLSID_SampleGrabber);
        auto keeping = MakeFilter(CLSID_SampleGrabber);
        auto sink = MakeFilter(CLSID_NullRenderer);
        ASSERT_TRUE(camera && blanking && keeping && sink);
        CComPtr<IAMStreamConfig> config;
        ASSERT_EQ(FirstPin(camera, PINDIR_OUTPUT)->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)),
                  S_OK);
        CMediaType format = MakeRgb24Type(width, height, 400000);
        // The format is set before the pins are connected, because the connection then fixes the
        // type that flows through the graph.
        ASSERT_EQ(config->SetFormat(&format), S_OK);
        CComPtr<ISampleGrabber> preview;
        CComPtr<ISampleGrabber> output;
        blanking->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&preview));
        keeping->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&output));
        CMediaType rgb;
        rgb.majortype = MEDIATYPE_Video;
        rgb.subtype = MEDIASUBTYPE_RGB24;
        // The grabber accepts RGB24 only, so the connection cannot settle on a type with another
        // pixel size, for which the marker's byte offset would be wrong.
        preview->SetMediaType(&rgb);
        graph->AddFilter(camera, L"Camera");
        graph->AddFilter(blanking, L"SampleGrabber");
        graph->AddFilter(keeping, L"Keeper");
        graph->AddFilter(sink, L"Sink");
        ASSERT_EQ(graph->Connect(FirstPin(camera, PINDIR_OUTPUT), FirstPin(blanking, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(graph->Connect(FirstPin(blanking, PINDIR_OUTPUT), FirstPin(keeping, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(graph->Connect(FirstPin(keeping, PINDIR_OUTPUT), FirstPin(sink, PINDIR_INPUT)), S_OK);

        CSampleGrabberCB callback;  // 320 until told
        // Possible only after the pins are connected, since the width is read from the grabber's
        // connected type.
        ASSERT_EQ(callback.FollowConnectedWidth(preview), S_OK);
        EXPECT_EQ(callback.Width(), width);
        FirstBuffer kept;
        // The 1 selects BufferCB instead of SampleCB. The grabber passes on the buffer that the
        // callback has changed, so the second grabber sees the blackened marker.
        preview->SetCallback(&callback, 1);
        output->SetCallback(&kept, 1);
        CComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        ASSERT_GE(control->Run(), 0);
        std::vector<BYTE> frame;
        // Waits up to 2000 x 5 ms, about ten seconds, for the first frame; if none comes, the size
        // check below fails with an empty frame.
        for (int i = 0; i < 2000 && frame.empty(); ++i) {
            frame = kept.Take();
            if (frame.empty()) Sleep(5);
        }
        // The graph is stopped before the callbacks are taken away, and both happen before
        // `callback` and `kept` go out of scope at the end of this round.
        control->Stop();
        preview->SetCallback(nullptr, 1);
        output->SetCallback(nullptr, 1);
        const size_t stride = static_cast<size_t>(width) * 3;
        ASSERT_EQ(frame.size(), stride * static_cast<size_t>(height));
        // 1932 for a width of 320, 3852 for a width of 640.
        const size_t marker = stride * 2 + 12;
        for (size_t i = marker; i < marker + 96; ++i) ASSERT_EQ(frame[i], 0) << i;
        // The face picture is not black around it: the rest of rows 2 and 3 keep their colours.
        auto lit = [&](size_t from, size_t to) {
            size_t count = 0;
            for (size_t i = from; i < to; ++i) count += frame[i] != 0;
            return count;
        };
        // At 320 wide, 852 bytes of the row lie behind the marker and more than 480 of them must
        // not be zero.
        EXPECT_GT(lit(stride * 2 + 12 + 96, stride * 3), stride / 2) << "more of the third row went black";
        // Catches a callback that stays at a width of 320 in a 640 wide frame: its offset of 1932
        // would fall into the second row, which covers bytes 1920 to 3839.
        EXPECT_GT(lit(stride, stride * 2), stride / 2) << "the second row went black";
    }
    CoUninitialize();
}
