// CBaseRenderer: a filter with one input pin that renders each sample as it arrives (a
// live graph: samples are not held back until their presentation time). Derived classes
// check the type and render.
#pragma once

#include <memory>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"

class CBaseRenderer;

class CRendererInputPin : public CRenderedInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, const wchar_t* name);

    HRESULT CheckMediaType(const CMediaType* mediaType) override;
    HRESULT SetMediaType(const CMediaType* mediaType) override;
    HRESULT BreakConnect() override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

private:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT* hr);
    ~CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE Stop() override;

    virtual HRESULT CheckMediaType(const CMediaType* mediaType) = 0;
    virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }
    // Renders one sample on the streaming thread, under the renderer lock.
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    CRendererInputPin* InputPin() const { return m_pInputPin.get(); }
    // Samples rendered since the filter was made.
    LONG FramesRendered() const { return m_framesRendered; }

protected:
    CCritSec m_InterfaceLock;  // the filter's state and its pin's connection
    CCritSec m_RendererLock;   // held while a sample is rendered
    std::unique_ptr<CRendererInputPin> m_pInputPin;  // made by the constructor, constant after
    std::atomic<LONG> m_framesRendered{0};           // atomic

    friend class CRendererInputPin;
};
