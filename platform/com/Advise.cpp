/*
 * Connects a sink to a source, or disconnects it, by asking the source for its connection point
 * container and then for the point of the wanted interface. The cookie that AtlAdvise yields is
 * what AtlUnadvise needs later, with the same source and interface.
 */
#include "platform/com/ComPtr.h"
#include "platform/com/DispEventSink.h"

namespace {

// The source's connection point for `iid`.
HRESULT FindPoint(IUnknown* source, REFIID iid, CComPtr<IConnectionPoint>& point) {
    CComPtr<IConnectionPointContainer> container;
    const HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    // A source with no container gets its own QueryInterface error passed on.
    if (FAILED(hr)) return hr;
    return container->FindConnectionPoint(iid, &point);
}

}  // namespace

HRESULT AtlAdvise(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie) {
    if (!source || !sink || !cookie) return E_POINTER;
    CComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(source, iid, point);
    if (FAILED(hr)) return hr;
    return point->Advise(sink, cookie);
}

HRESULT AtlUnadvise(IUnknown* source, REFIID iid, DWORD cookie) {
    if (!source) return E_POINTER;
    CComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(source, iid, point);
    if (FAILED(hr)) return hr;
    return point->Unadvise(cookie);
}
