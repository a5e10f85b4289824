// A source stream for tests of state changes: it offers one small RGB24 type, counts the
// Active and Inactive calls it gets, and can be told to fail the start of its worker
// thread. Its worker ends the stream at once (end of stream), then waits for the stop.
#pragma once

#include <atomic>

#include "platform/dshow/SourceStream.h"

namespace testing_support {

class CCountingStream : public CSourceStream {
public:
    CCountingStream(CSource* filter, const wchar_t* pinName)
        : CSourceStream(L"Counting stream", nullptr, filter, pinName) {}

    HRESULT Active() override {
        ++m_active;
        return CSourceStream::Active();
    }
    HRESULT Inactive() override {
        ++m_inactive;
        return CSourceStream::Inactive();
    }

    HRESULT CheckMediaType(const CMediaType* type) override { return *type == Type() ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = Type();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        const CMediaType type = Type();
        request->cBuffers = 1;
        request->cbBuffer = static_cast<long>(DIBSIZE(VideoInfoOf(&type)->bmiHeader));
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(request, &actual);
    }
    HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
    HRESULT OnThreadCreate() override { return m_threadFailure.load(); }

    // What OnThreadCreate returns; S_OK lets the worker start.
    void FailThreadStart(HRESULT failure) { m_threadFailure = failure; }
    int ActiveCalls() const { return m_active; }
    int InactiveCalls() const { return m_inactive; }

private:
    static CMediaType Type() { return MakeRgb24Type(8, 8, 400000); }

    std::atomic<HRESULT> m_threadFailure{S_OK};
    std::atomic<int> m_active{0};
    std::atomic<int> m_inactive{0};
};

}  // namespace testing_support
