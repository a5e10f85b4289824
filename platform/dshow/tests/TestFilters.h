// Filters for tests and benchmarks: a pass-through transform and a renderer that records
// what it gets.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/GrabberInterfaces.h"
#include "platform/dshow/TransformFilter.h"

namespace testing_support {

// Makes a filter object and hands out its IBaseFilter.
template <class T, class... Args>
CComPtr<IBaseFilter> MakeFilter(T** object, Args&&... args) {
    T* created = new T(std::forward<Args>(args)...);
    CComPtr<IBaseFilter> filter;
    // The query takes the reference that the returned pointer owns, and asks the object itself
    // rather than an outer object. The raw pointer given through `object` is not counted, so it is
    // valid only while some reference keeps the filter alive.
    static_cast<INonDelegatingUnknown*>(created)->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                                              reinterpret_cast<void**>(&filter));
    if (object != nullptr) *object = created;
    return filter;
}

// A sample grabber callback that the test owns (on its stack or as a member): its references
// are not counted, and both callbacks do nothing until a test overrides them.
class CTestGrabberCB : public ISampleGrabberCB {
public:
    // Hands out the object without counting, in line with AddRef and Release below.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
            *object = this;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The fixed counts never reach zero, so no holder takes the object for released. The test must
    // keep it alive for as long as a filter may call it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return S_OK; }
};

// The null check comes first because the bit count is read through the format block. Subtype and
// bit count must both say 24 bits.
inline bool IsRgb24Video(const CMediaType* type) {
    const VIDEOINFOHEADER* info = VideoInfoOf(type);
    return info != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Video) &&
           IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24) && info->bmiHeader.biBitCount == 24;
}

// Copies every RGB24 frame; fails the frame numbered `failAt` (from 0) with E_FAIL.
class CPassThroughTransform : public CTransformFilter {
public:
    // The default of -1 matches no frame, since counting starts at 0.
    explicit CPassThroughTransform(int failAt = -1)
        : CTransformFilter(L"Pass-through", nullptr, GUID_NULL), m_failAt(failAt) {}

    HRESULT CheckInputType(const CMediaType* type) override {
        return IsRgb24Video(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Transform copies bytes unchanged, so the output type must equal the input type exactly.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return IsRgb24Video(in) && *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers one type, the input pin's current one, so the input has to be connected before the
    // output can be.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_pInput->CurrentMediaType();
        return S_OK;
    }
    // Asks for two buffers of one whole frame each: 320x240 in RGB24 needs 960 * 240 = 230400
    // bytes. The allocator may settle on other values, so the size it really granted is compared
    // with the request.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        const VIDEOINFOHEADER* info = VideoInfoOf(&m_pInput->CurrentMediaType());
        request->cBuffers = 2;
        request->cbBuffer = static_cast<long>(DIBSIZE(info->bmiHeader));
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(request, &actual);
        return FAILED(hr) ? hr : (actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        // The counter rises on the failing call too, so only that one frame fails: with `failAt` 2
        // the third call returns E_FAIL and the fourth copies again.
        if (m_frames++ == m_failAt) return E_FAIL;
        BYTE* source = nullptr;
        BYTE* target = nullptr;
        in->GetPointer(&source);
        out->GetPointer(&target);
        long length = in->GetActualDataLength();
        std::memcpy(target, source, static_cast<size_t>(length));
        out->SetActualDataLength(length);
        return S_OK;
    }

private:
    int m_failAt;
    int m_frames = 0;
};

// Keeps the start times of the frames it renders and the bytes of the first and the last.
class CRecordingRenderer : public CBaseRenderer {
public:
    CRecordingRenderer() : CBaseRenderer(GUID_NULL, L"Recorder", nullptr, nullptr) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
        return IsRgb24Video(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        REFERENCE_TIME start = 0, end = 0;
        // A sample with a start but no stop time returns a different success code, so it counts as
        // untimed here.
        bool timed = sample->GetTime(&start, &end) == S_OK;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bytes are copied because the sample's buffer can be reused after this call. Copying
        // before taking the lock keeps the lock short.
        std::vector<BYTE> bytes(data, data + sample->GetActualDataLength());
        std::lock_guard guard(m_lock);
        // An untimed frame is stored as -1, which keeps one entry per frame; WaitForFrames counts
        // these entries.
        m_starts.push_back(timed ? start : -1);
        // The first frame has to be copied before the move below empties `bytes`.
        if (m_first.empty()) m_first = bytes;
        m_last = std::move(bytes);
        m_changed.notify_all();
        return S_OK;
    }
    // Waits up to `timeout` for `count` frames.
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout) {
        // The condition is tested before waiting, so frames that came earlier count as well. The
        // result is false if the time runs out with too few frames.
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_starts.size() >= count; });
    }
    // This and the two getters below return copies made under the lock, so a test can examine them
    // while frames still arrive.
    std::vector<REFERENCE_TIME> Starts() {
        std::lock_guard guard(m_lock);
        return m_starts;
    }
    std::vector<BYTE> First() {
        std::lock_guard guard(m_lock);
        return m_first;
    }
    std::vector<BYTE> Last() {
        std::lock_guard guard(m_lock);
        return m_last;
    }

private:
    // Guards the three vectors, which the rendering side fills while the test reads them.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<REFERENCE_TIME> m_starts;
    std::vector<BYTE> m_first;
    std::vector<BYTE> m_last;
};

// The first pin of `filter` with the direction.
inline CComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        CComPtr<IPin> held;
        // Next already added a reference for the caller. Attach takes it over without adding
        // another, so a pin that does not match is released at the end of its turn.
        held.Attach(pin);
        PIN_DIRECTION d;
        held->QueryDirection(&d);
        if (d == direction) return held;
    }
    // No pin has the direction.
    return nullptr;
}

}  // namespace testing_support
