// CCaptureGraphBuilder: builds capture graphs on a filter graph: finds pins by category
// and major type, connects a source through an optional intermediate filter to a sink
// (or to a new video renderer) and finds interfaces around a filter.
//
// A source without a preview pin is rendered from its capture pin when the preview
// category is asked for (the answer is then VFW_S_NOPREVIEWPIN).
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/CaptureInterfaces.h"

class CCaptureGraphBuilder : public CUnknown, public ICaptureGraphBuilder2 {
public:
    CCaptureGraphBuilder(IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* graph) override;
    HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder** graph) override;
    HRESULT STDMETHODCALLTYPE FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                            void** out) override;
    HRESULT STDMETHODCALLTYPE RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* intermediate, IBaseFilter* sink) override;
    HRESULT STDMETHODCALLTYPE FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                      const GUID* type, BOOL unconnected, int index, IPin** pin) override;

private:
    CComPtr<IGraphBuilder> m_graph;
};

// Whether the pin reports `category` through IKsPropertySet.
bool PinHasCategory(IPin* pin, REFGUID category);
// Whether one of the pin's types (or its connection type) has the major type.
bool PinHasMajorType(IPin* pin, REFGUID type);
