// CSampleGrabber: a pass-through filter that shows each sample to a callback (SampleCB
// with the sample, or BufferCB with its bytes) and can keep a copy of the last one. The
// callback runs on the streaming thread and may change the bytes in place; the same
// sample then goes downstream. The input takes only types that fit the type set with
// SetMediaType (null fields match anything).
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GrabberInterfaces.h"
#include "platform/dshow/TransformFilter.h"

class CSampleGrabber : public CTransformFilter, public ISampleGrabber {
public:
    CSampleGrabber(IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE SetOneShot(BOOL oneShot) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL buffer) override;
    HRESULT STDMETHODCALLTYPE GetCurrentBuffer(long* size, long* buffer) override;
    HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample** sample) override;
    HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB* callback, long which) override;

    HRESULT CheckInputType(const CMediaType* mediaType) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* mediaType) override;
    HRESULT Receive(IMediaSample* sample) override;
    using CTransformFilter::SetMediaType;

private:
    // Every field from here on is guarded by m_lock.
    std::mutex m_lock;
    CMediaType m_accepted;  // major type null: anything
    CComPtr<ISampleGrabberCB> m_callback;
    long m_which = 0;
    bool m_oneShot = false;
    bool m_shotTaken = false;
    bool m_bufferSamples = false;
    std::vector<BYTE> m_buffer;
    bool m_hasBuffer = false;
};
