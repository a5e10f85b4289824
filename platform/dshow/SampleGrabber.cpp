/*
 * Sits between two pins and hands on the very sample it receives, after showing it to the callback
 * and copying its bytes if asked. The settings come from application calls while Receive runs on
 * the streaming thread, so both sides go through m_lock. The accepted type matters while the input
 * connects; the output then offers exactly the input's type, since nothing is converted.
 */
#include "platform/dshow/SampleGrabber.h"
#include "platform/kernel/NotImplemented.h"

#include <cstring>

CSampleGrabber::CSampleGrabber(IUnknown* outer, HRESULT*) : CTransformFilter(L"Sample grabber", outer, CLSID_SampleGrabber) {
    m_accepted.majortype = GUID_NULL;
}

HRESULT CSampleGrabber::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_ISampleGrabber)) return GetInterface(static_cast<ISampleGrabber*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CSampleGrabber::SetOneShot(BOOL oneShot) {
    std::lock_guard guard(m_lock);
    m_oneShot = oneShot != FALSE;
    // Each call arms the shot again, so the next sample passes even if one was taken before.
    m_shotTaken = false;
    return S_OK;
}

HRESULT CSampleGrabber::SetMediaType(const AM_MEDIA_TYPE* mediaType) {
    std::lock_guard guard(m_lock);
    if (mediaType == nullptr) {
        m_accepted = CMediaType();
        m_accepted.majortype = GUID_NULL;
    } else {
        m_accepted = *mediaType;
    }
    return S_OK;
}

HRESULT CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    return m_pInput->ConnectionMediaType(mediaType);
}

HRESULT CSampleGrabber::SetBufferSamples(BOOL buffer) {
    std::lock_guard guard(m_lock);
    m_bufferSamples = buffer != FALSE;
    return S_OK;
}

// With `buffer` null this only reports the size; otherwise *size must hold the capacity in bytes
// on entry. For a 100-byte copy, a capacity of 80 gives E_OUTOFMEMORY and leaves *size at 80,
// while 200 copies the bytes and sets *size to 100.
HRESULT CSampleGrabber::GetCurrentBuffer(long* size, long* buffer) {
    if (size == nullptr) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_bufferSamples) return E_INVALIDARG;
    // Buffering is on, but no sample with data has been copied yet.
    if (!m_hasBuffer) return VFW_E_WRONG_STATE;
    long needed = static_cast<long>(m_buffer.size());
    if (buffer == nullptr) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed) return E_OUTOFMEMORY;
    std::memcpy(buffer, m_buffer.data(), m_buffer.size());
    *size = needed;
    return S_OK;
}

HRESULT CSampleGrabber::GetCurrentSample(IMediaSample**) { return NOT_IMPLEMENTED(); }

HRESULT CSampleGrabber::SetCallback(ISampleGrabberCB* callback, long which) {
    if (which != 0 && which != 1) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_callback = callback;
    m_which = which;
    return S_OK;
}

HRESULT CSampleGrabber::CheckInputType(const CMediaType* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    std::lock_guard guard(m_lock);
    // The partial match lets null fields in m_accepted stand for anything, so the initial
    // GUID_NULL major type puts no limit on the major type.
    if (!mediaType->MatchesPartial(&m_accepted)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CSampleGrabber::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (in == nullptr || out == nullptr) return E_POINTER;
    // Input and output must have the same type because the same sample goes out.
    return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleGrabber::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    // Samples pass through unchanged; the output's own buffers are never filled.
    request->cBuffers = 1;
    request->cbBuffer = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

HRESULT CSampleGrabber::GetMediaType(int position, CMediaType* mediaType) {
    if (position < 0) return E_INVALIDARG;
    // The input's current type is the only one offered, at position 0.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (mediaType == nullptr) return E_POINTER;
    *mediaType = m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CSampleGrabber::Receive(IMediaSample* sample) {
    CComPtr<ISampleGrabberCB> callback;
    long which = 0;
    {
        std::lock_guard guard(m_lock);
        // S_FALSE tells the upstream pin to send no more; the sample reaches neither the callback
        // nor the output.
        if (m_oneShot && m_shotTaken) return S_FALSE;
        m_shotTaken = true;
        // The local pointer keeps the callback alive if SetCallback replaces it meanwhile. Calling
        // it after the lock is released lets it use this filter's setters without deadlock.
        callback = m_callback;
        which = m_which;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    long length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0, end = 0;
    // A start of 15,000,000 units becomes 1.5 seconds; a sample without a time is reported as 0.
    double seconds = SUCCEEDED(sample->GetTime(&start, &end)) ? static_cast<double>(start) / UNITS : 0.0;
    if (callback) {
        if (which == 0) {
            callback->SampleCB(seconds, sample);
        } else {
            callback->BufferCB(seconds, data, length);
        }
    }
    {
        // The copy is made after the callback, so it includes changes the callback made in place.
        // An empty sample leaves the previous copy as it was.
        std::lock_guard guard(m_lock);
        if (m_bufferSamples && data != nullptr && length > 0) {
            m_buffer.assign(data, data + length);
            m_hasBuffer = true;
        }
    }
    // The output is optional: the grabber can be the last filter in the chain.
    if (!m_pOutput->IsConnected()) return S_OK;
    return m_pOutput->Deliver(sample);
}
