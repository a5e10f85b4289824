// CNullRenderer: takes any stream and drops every sample.
#pragma once

#include "platform/dshow/BaseRenderer.h"

class CNullRenderer : public CBaseRenderer {
public:
    CNullRenderer(IUnknown* outer, HRESULT* hr) : CBaseRenderer(CLSID_NullRenderer, L"Null renderer", outer, hr) {}

    // Refuses only a null pointer; the type itself is not looked at, so even one without a format
    // block is accepted.
    HRESULT CheckMediaType(const CMediaType* mediaType) override { return mediaType != nullptr ? S_OK : E_POINTER; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};
