/*
 * Connects the upstream side of the graph to the transform filter. Negotiation calls are passed to
 * the filter's hooks in addition to the base pin's own work, and streaming calls go on to the
 * filter, which sends them out through the output pin. Receive and EndOfStream run under the
 * receive lock, while the flush calls take the filter lock.
 */
#include "platform/dshow/TransformInputPin.h"

#include "platform/dshow/TransformFilter.h"

CTransformInputPin::CTransformInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* hr,
                                       const wchar_t* name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, hr, name), m_pTransformFilter(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mediaType) {
    HRESULT hr = m_pTransformFilter->CheckInputType(mediaType);
    // S_FALSE also means refusal, so the test is against S_OK and not FAILED.
    if (hr != S_OK) return hr;
    // A connected output must still fit.
    if (m_pTransformFilter->m_pOutput->IsConnected())
        return m_pTransformFilter->CheckTransform(mediaType, &m_pTransformFilter->m_pOutput->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mediaType) {
    // The base pin takes the type first; the filter hears only of a type that was accepted there.
    HRESULT hr = CBasePin::SetMediaType(mediaType);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mediaType);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    // The base class decides whether the pin takes samples now; for any result but S_OK the filter
    // never sees this one.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    hr = m_pTransformFilter->Receive(sample);
    // The two excepted codes come up when buffers are decommitted or the filter is stopping, which
    // is no reason to abort the graph.
    if (FAILED(hr) && hr != VFW_E_NOT_COMMITTED && hr != VFW_E_WRONG_STATE) {
        // The stream cannot go on: tell the graph once.
        m_bRunTimeError = true;
        m_pTransformFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

HRESULT CTransformInputPin::EndOfStream() {
    // Waits for a sample in progress, so the end of stream cannot overtake it.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pTransformFilter->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
    // Not the receive lock: a Receive blocked downstream holds that one, and the flush is what has
    // to free it.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // This pin starts refusing samples before the flush goes downstream, so no new ones follow it.
    CBaseInputPin::BeginFlush();
    return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The reverse order of BeginFlush: downstream leaves the flush before this pin accepts samples
    // again.
    HRESULT hr = m_pTransformFilter->EndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}
