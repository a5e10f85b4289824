/*
 * Drives a one-in, one-out filter through its states and its sample path. Pause calls
 * StartStreaming before the base class activates the pins, and Stop shuts the input, waits for the
 * receive lock and then ends the streaming. In between, the input pin passes each sample to
 * Receive, which gets an output buffer, calls Transform and delivers the result. Where both locks
 * are taken here, the filter lock comes first; keep that order, or two threads could block each
 * other.
 */
#include "platform/dshow/TransformFilter.h"

#include <cwchar>

CTransformFilter::CTransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {
    HRESULT hr = S_OK;
    m_pInput = std::make_unique<CTransformInputPin>(L"Transform input pin", this, &hr, L"XForm In");
    m_pOutput = std::make_unique<CTransformOutputPin>(L"Transform output pin", this, &hr, L"XForm Out");
}

CTransformFilter::~CTransformFilter() = default;

CBasePin* CTransformFilter::GetPin(int n) {
    if (n == 0) return m_pInput.get();
    if (n == 1) return m_pOutput.get();
    return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    // Accepts the short ids besides those the base class knows. The pin is returned with a
    // reference that the caller releases.
    if (std::wcscmp(id, L"In") == 0) {
        *pin = m_pInput.get();
    } else if (std::wcscmp(id, L"Out") == 0) {
        *pin = m_pOutput.get();
    } else {
        return CBaseFilter::FindPin(id, pin);
    }
    (*pin)->AddRef();
    return S_OK;
}

HRESULT CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // With a pin unconnected, Pause never called StartStreaming, so there is no streaming to stop.
    if (!m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // Refuse new samples first, then wait for the one in progress.
    m_pInput->Inactive();
    CAutoLock receive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
    }
    return hr;
}

HRESULT CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) return S_OK;
    if (!m_pInput->IsConnected()) {
        // No data can arrive without an input, so downstream is told that the stream has ended.
        // The flag keeps this to one notice until Stop clears it.
        if (m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = true;
        }
        m_State = State_Paused;
        return S_OK;
    }
    if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
        return S_OK;
    }
    // Coming from the running state, streaming is already on and must not be started twice.
    const bool starting = m_State == State_Stopped;
    if (starting) {
        CAutoLock receive(&m_csReceive);
        // Comes before the pins go active, because samples may arrive as soon as they do.
        hr = StartStreaming();
        if (FAILED(hr)) return hr;
    }
    hr = CBaseFilter::Pause();
    if (FAILED(hr) && starting) {
        // The pins are inactive again and the filter stopped: end the streaming too.
        CAutoLock receive(&m_csReceive);
        StopStreaming();
    }
    return hr;
}

HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
    // On success the caller owns a reference to *out and has to release it.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME start = 0, end = 0;
    // Start and stop, start only, or no time at all: the output is stamped with just what the
    // input has.
    HRESULT timeResult = in->GetTime(&start, &end);
    if (timeResult == S_OK) {
        (*out)->SetTime(&start, &end);
    } else if (timeResult == VFW_S_NO_STOP_TIME) {
        (*out)->SetTime(&start, nullptr);
    }
    LONGLONG mediaStart = 0, mediaEnd = 0;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) (*out)->SetMediaTime(&mediaStart, &mediaEnd);
    (*out)->SetSyncPoint(in->IsSyncPoint() == S_OK);
    (*out)->SetPreroll(in->IsPreroll() == S_OK);
    (*out)->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &out);
    if (FAILED(hr)) return hr;
    hr = Transform(sample, out);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
    } else if (hr == S_FALSE) {
        hr = S_OK;  // dropped on purpose
    }
    // Gives up the reference from InitializeOutputSample whether the sample was delivered, dropped
    // or failed.
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream() { return m_pOutput->DeliverEndOfStream(); }
HRESULT CTransformFilter::BeginFlush() { return m_pOutput->DeliverBeginFlush(); }
HRESULT CTransformFilter::EndFlush() { return m_pOutput->DeliverEndFlush(); }
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return m_pOutput->DeliverNewSegment(start, stop, rate);
}
