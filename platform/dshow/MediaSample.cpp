/*
 * Carries one media buffer and its properties between the code that fills it and the code that
 * reads it. The time setters record a validity flag beside each value and the getters test it
 * first, so an unset start comes back as an error code, not as a stale number. When the last
 * reference goes, Release passes the sample to its allocator, which calls ResetProperties and
 * makes it available again, so one object can pass through a count of 0 many times.
 */
#include "platform/dshow/MediaSample.h"

#include "platform/dshow/MediaType.h"
#include "platform/dshow/MemAllocator.h"

CMediaSample::CMediaSample(CBaseAllocator* allocator, BYTE* buffer, long size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size), m_actual(size) {}

CMediaSample::~CMediaSample() { DeleteMediaType(m_mediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample)) {
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CMediaSample::Release() {
    // The result of the decrement is kept in a local because another thread may change m_cRef
    // before the test; only the caller that reaches 0 returns the sample.
    LONG count = --m_cRef;
    if (count == 0) {
        // The allocator may be freed by this call, and this sample with it.
        m_allocator->ReleaseBuffer(this);
        return 0;
    }
    return static_cast<ULONG>(count);
}

void CMediaSample::ResetProperties() {
    m_timeValid = m_stopValid = m_mediaTimeValid = false;
    m_syncPoint = m_preroll = m_discontinuity = false;
    // The whole buffer counts as data until SetActualDataLength lowers it: with m_size 4096,
    // GetActualDataLength gives 4096.
    m_actual = m_size;
    DeleteMediaType(m_mediaType);
    m_mediaType = nullptr;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = m_buffer;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (start == nullptr || end == nullptr) return E_POINTER;
    if (!m_timeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    // Without a stop time the end is set one unit after the start, so a start of 500 gives 501,
    // and a distinct success code tells the caller.
    if (!m_stopValid) {
        *end = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *end = m_end;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    // A null start clears both times, whatever `end` is; a start without an end is accepted.
    if (start == nullptr) {
        m_timeValid = m_stopValid = false;
        return S_OK;
    }
    m_timeValid = true;
    m_start = *start;
    m_stopValid = end != nullptr;
    if (end != nullptr) m_end = *end;
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL syncPoint) {
    m_syncPoint = syncPoint != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll) {
    m_preroll = preroll != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(long length) {
    if (length < 0 || length > m_size) return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    if (m_mediaType == nullptr) {
        *mediaType = nullptr;
        return S_FALSE;
    }
    *mediaType = CreateMediaType(m_mediaType);
    return *mediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* mediaType) {
    // The old type goes first, so a failed copy leaves the sample with no type.
    DeleteMediaType(m_mediaType);
    m_mediaType = nullptr;
    if (mediaType == nullptr) return S_OK;
    m_mediaType = CreateMediaType(mediaType);
    return m_mediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    m_discontinuity = discontinuity != FALSE;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (start == nullptr || end == nullptr) return E_POINTER;
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_mediaStart;
    *end = m_mediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (start == nullptr) {
        m_mediaTimeValid = false;
        return S_OK;
    }
    // Unlike SetTime, a start needs an end here. The check precedes the writes, so a refused call
    // keeps the former pair.
    if (end == nullptr) return E_POINTER;
    m_mediaTimeValid = true;
    m_mediaStart = *start;
    m_mediaEnd = *end;
    return S_OK;
}
