// The input pin of a CTransformFilter: negotiation and samples go to the filter.
#pragma once

#include "platform/dshow/BaseInputPin.h"

// Declared only, because TransformFilter.h includes this header; the .cpp includes the full class.
class CTransformFilter;

// Adds no state of its own beyond the link to its filter, whose hooks are consulted alongside the
// base pin's behaviour.
class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* hr, const wchar_t* name);

    HRESULT CheckMediaType(const CMediaType* mediaType) override;
    HRESULT SetMediaType(const CMediaType* mediaType) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;

    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    // Not owned: the filter owns this pin through a unique_ptr, so the pointer stays valid for the
    // pin's life.
    CTransformFilter* m_pTransformFilter;
};
