/*
 * Takes samples and stream notifications on the receiving side of a connection and decides whether
 * data may flow. GetAllocator and NotifyAllocator settle the shared allocator while connecting;
 * after that each Receive goes through CheckStreaming, which reads the filter state, the flush
 * flag and the error flag. The rendering pin adds a remembered end of stream, so that completion
 * is reported when the filter runs and not while it is paused.
 */
#include "platform/dshow/BaseInputPin.h"

#include <new>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CreateObject.h"
#include "platform/dshow/MemAllocator.h"

CBaseInputPin::CBaseInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                             const wchar_t* pinName)
    : CBasePin(objectName, filter, lock, hr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() = default;

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_IMemInputPin)) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // The allocator is made on first request and kept, so later calls return the same one until
    // NotifyAllocator replaces it or BreakConnect drops it.
    if (!m_pAllocator) {
        const HRESULT hr = CreateObject(
            [](HRESULT* made) { return new (std::nothrow) CMemAllocator(L"input allocator", nullptr, made); },
            IID_IMemAllocator, m_pAllocator);
        if (FAILED(hr)) return hr;
    }
    *allocator = m_pAllocator;
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (allocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pAllocator = allocator;
    m_bReadOnly = readOnly;
    return S_OK;
}

// E_NOTIMPL is the answer of a pin that asks nothing of the allocator.
HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
    // The order decides the answer: a stopped filter reports the wrong state even while flushing,
    // and a flush hides a run-time error.
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    // Only the check happens here; a derived pin that consumes data can call this first and go on
    // when it gets S_OK.
    return CheckStreaming();
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (count-- > 0) {
        hr = Receive(samples[*processed]);
        // S_FALSE stops the batch too. With three samples and the second refused, `processed` ends
        // at 1 and the refusal is returned; a count of zero gives S_OK.
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush() {
    m_bFlushing = TRUE;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    m_bFlushing = FALSE;
    // A flush also ends the error state, so samples are accepted again without a stop.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        // Decommitted before the reference goes, since the connected output pin may still hold the
        // same allocator.
        m_pAllocator->Decommit();
        m_pAllocator.Release();
    }
    return S_OK;
}

HRESULT CBaseInputPin::Active() {
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    if (m_pAllocator) m_pAllocator->Decommit();
    return S_OK;
}

CRenderedInputPin::CRenderedInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                                     const wchar_t* pinName)
    : CBaseInputPin(objectName, filter, lock, hr, pinName) {}

HRESULT CRenderedInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) {
        m_atEndOfStream = true;
        // While paused the end is just remembered, and Run reports it later.
        if (m_pFilter->State() == State_Running) DoCompleteHandling();
    }
    return hr;
}

HRESULT CRenderedInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    // Data after a flush is a new stretch of stream, so its end must be able to be reported again.
    m_atEndOfStream = false;
    m_completeNotified = false;
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
    m_atEndOfStream = false;
    m_completeNotified = false;
    return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME start) {
    m_completeNotified = false;
    // The filter sets its running state after its pins have run, so this reports a remembered end
    // without testing the state. The flag cleared above makes it report once more on each run
    // after a pause.
    if (m_atEndOfStream) DoCompleteHandling();
    return CBaseInputPin::Run(start);
}

void CRenderedInputPin::DoCompleteHandling() {
    if (!m_completeNotified) {
        m_completeNotified = true;
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
}
