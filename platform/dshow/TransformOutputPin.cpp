/*
 * Connects the downstream side of the graph to the transform filter. Since output types are
 * derived from the input type, type checks, type lists and new connections are refused until the
 * input pin is connected. The remaining calls combine the filter's hook with the base pin's work.
 */
#include "platform/dshow/TransformOutputPin.h"

#include "platform/dshow/TransformFilter.h"

CTransformOutputPin::CTransformOutputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* hr,
                                         const wchar_t* name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, hr, name), m_pTransformFilter(filter) {}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mediaType) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
    // Judged as a pair with the input's current type, so the same output type can pass or fail
    // depending on the input connection.
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), mediaType);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mediaType) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(position, mediaType);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mediaType) {
    HRESULT hr = CBasePin::SetMediaType(mediaType);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, mediaType);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    // The filter's hook can veto the connection before the base class looks at the other pin.
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // The filter sizes the buffers, as only it knows how large a transformed sample gets.
    return m_pTransformFilter->DecideBufferSize(allocator, request);
}
