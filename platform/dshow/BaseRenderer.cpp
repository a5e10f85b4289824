/*
 * Joins a renderer filter to its one input pin: the pin forwards type checks, type changes and
 * disconnection to the filter and hands it samples while the graph runs. Each sample is handled
 * under the renderer lock, while Stop changes the state under the interface lock and then takes
 * the renderer lock too.
 */
#include "platform/dshow/BaseRenderer.h"

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, const wchar_t* name)
    : CRenderedInputPin(L"Renderer input pin", renderer, &renderer->m_InterfaceLock, hr, name),
      m_pRenderer(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* mediaType) {
    return m_pRenderer->CheckMediaType(mediaType);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* mediaType) {
    HRESULT hr = CBasePin::SetMediaType(mediaType);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(mediaType);
}

HRESULT CRendererInputPin::BreakConnect() {
    m_pRenderer->BreakConnect();
    return CRenderedInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
    CAutoLock lock(&m_pRenderer->m_RendererLock);
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Success codes other than S_OK, such as S_FALSE, also end here, so such a sample is neither
    // rendered nor counted.
    if (hr != S_OK) return hr;
    // A paused renderer takes the sample without showing it.
    if (m_pRenderer->State() != State_Running) return S_OK;
    hr = m_pRenderer->DoRenderSample(sample);
    // Counts the attempt whatever DoRenderSample returned.
    ++m_pRenderer->m_framesRendered;
    return hr;
}

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT* hr)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid) {
    m_pInputPin = std::make_unique<CRendererInputPin>(this, hr, L"Input");
}

CBaseRenderer::~CBaseRenderer() = default;

CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? m_pInputPin.get() : nullptr; }

HRESULT CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock rendering(&m_RendererLock);  // waits for a sample being rendered
    return hr;
}
