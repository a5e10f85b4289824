/*
 * Builds and searches capture graphs by walking pins and their connections. RenderStream picks an
 * output pin with FindPin, then connects it filter by filter to the sink or lets the graph render
 * what is left open. FindInterface starts at a filter and follows connections outwards until
 * something answers. Rendering needs a graph in m_graph, which SetFiltergraph supplies or
 * GetFiltergraph creates on demand.
 */
#include "platform/dshow/CaptureGraphBuilder.h"

#include <functional>
#include <set>

#include "platform/dshow/DShowCreate.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/PinsOf.h"

namespace {

using platform::PinsOf;

PIN_DIRECTION DirectionOf(IPin* pin) {
    // A pin that fails to report its direction counts as an input.
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    return direction;
}

CComPtr<IBaseFilter> OwnerOf(IPin* pin) {
    CComPtr<IBaseFilter> owner;
    PIN_INFO info{};
    // QueryPinInfo returns the filter with a reference, which Attach takes over without adding
    // another. The result is null when the query fails.
    if (SUCCEEDED(pin->QueryPinInfo(&info))) owner.Attach(info.pFilter);
    return owner;
}

bool IsConnected(IPin* pin) {
    CComPtr<IPin> other;
    return SUCCEEDED(pin->ConnectedTo(&other)) && other;
}

CComPtr<IPin> FirstFreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
    for (auto& pin : PinsOf(filter))
        if (DirectionOf(pin) == direction && !IsConnected(pin)) return pin;
    return nullptr;
}

}  // namespace

bool PinHasCategory(IPin* pin, REFGUID category) {
    CComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)))) return false;
    GUID pinCategory{};
    DWORD returned = 0;
    if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &pinCategory, sizeof(GUID),
                               &returned)))
        return false;
    return IsEqualGUID(pinCategory, category);
}

// A connected pin is judged by its connection type alone; the types it could offer are enumerated
// only when there is no connection type to read.
bool PinHasMajorType(IPin* pin, REFGUID type) {
    AM_MEDIA_TYPE connection{};
    if (SUCCEEDED(pin->ConnectionMediaType(&connection))) {
        bool match = IsEqualGUID(connection.majortype, type);
        FreeMediaType(connection);
        return match;
    }
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
    AM_MEDIA_TYPE* next = nullptr;
    while (types->Next(1, &next, nullptr) == S_OK) {
        // The comparison must come before DeleteMediaType, which frees the type it reads.
        bool match = IsEqualGUID(next->majortype, type);
        DeleteMediaType(next);
        if (match) return true;
    }
    return false;
}

CCaptureGraphBuilder::CCaptureGraphBuilder(IUnknown* outer, HRESULT*) : CUnknown(L"Capture graph builder", outer) {}

HRESULT CCaptureGraphBuilder::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_ICaptureGraphBuilder2))
        return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
    if (graph == nullptr) return E_POINTER;
    // The graph can be set only once, and one already created by GetFiltergraph counts as set.
    if (m_graph) return E_UNEXPECTED;
    m_graph = graph;
    return S_OK;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph) {
    if (graph == nullptr) return E_POINTER;
    if (!m_graph) {
        HRESULT hr = DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
        if (FAILED(hr)) return hr;
    }
    *graph = m_graph;
    (*graph)->AddRef();
    return S_OK;
}

// Accepts a filter, whose pins are searched in order, or a single pin, which must itself pass the
// same tests. Null category or type means that test is skipped, and *pin stays null on failure
// once the arguments are checked.
HRESULT CCaptureGraphBuilder::FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                      const GUID* type, BOOL unconnected, int index, IPin** pin) {
    if (source == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    CComPtr<IBaseFilter> filter;
    CComPtr<IPin> given;
    if (FAILED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) {
        if (FAILED(source->QueryInterface(IID_IPin, reinterpret_cast<void**>(&given)))) return E_INVALIDARG;
    }
    std::vector<CComPtr<IPin>> candidates = filter ? PinsOf(filter) : std::vector<CComPtr<IPin>>{given};
    for (auto& candidate : candidates) {
        if (DirectionOf(candidate) != direction) continue;
        if (unconnected && IsConnected(candidate)) continue;
        if (category != nullptr && !PinHasCategory(candidate, *category)) continue;
        if (type != nullptr && !PinHasMajorType(candidate, *type)) continue;
        // Only pins that passed every test use up the index. With index 1 and two matches, the
        // first lowers it to 0 and is skipped, and the second is returned.
        if (index-- > 0) continue;
        *pin = candidate.Detach();
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* intermediate, IBaseFilter* sink) {
    if (source == nullptr) return E_POINTER;
    if (!m_graph) return E_UNEXPECTED;
    HRESULT result = S_OK;
    CComPtr<IPin> output;
    HRESULT hr = FindPin(source, PINDIR_OUTPUT, category, type, TRUE, 0, &output);
    // Only a preview request falls back to a capture pin. The success code then tells the caller
    // about the substitution, so callers should test with SUCCEEDED rather than compare with S_OK.
    if (FAILED(hr) && category != nullptr && IsEqualGUID(*category, PIN_CATEGORY_PREVIEW)) {
        hr = FindPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, TRUE, 0, &output);
        result = VFW_S_NOPREVIEWPIN;
    }
    if (FAILED(hr) && category == nullptr) {
        // A filter given as source with no free output pin of the type: nothing to render.
        return E_FAIL;
    }
    if (FAILED(hr)) return E_FAIL;

    // Each pass joins the current output to the next filter's free input. After the intermediate
    // filter, its own free output becomes the current one, so source, intermediate and sink end up
    // in a chain.
    for (IBaseFilter* next : {intermediate, sink}) {
        if (next == nullptr) continue;
        CComPtr<IPin> input = FirstFreePin(next, PINDIR_INPUT);
        if (!input) return E_FAIL;
        hr = m_graph->Connect(output, input);
        if (FAILED(hr)) return hr;
        // Empties the pointer before it is reused; after the sink is joined it stays empty,
        // leaving nothing to render below.
        output.Release();
        if (next == intermediate) {
            output = FirstFreePin(next, PINDIR_OUTPUT);
            // An intermediate filter without a free output can end the chain, but only when no
            // sink was to follow.
            if (!output) return sink != nullptr ? E_FAIL : result;
        }
    }
    // Without a sink, the open output is the intermediate filter's, or the source's own if there
    // was no intermediate.
    if (sink == nullptr && output) {
        hr = m_graph->Render(output);
        if (FAILED(hr)) return hr;
    }
    return result;
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                            void** out) {
    if (filter == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    // These two values are search directions passed in place of a category. They are cleared below
    // so that no pin is tested against them, and they also skip the starting filter and its pins.
    bool upstreamOnly = category != nullptr && IsEqualGUID(*category, LOOK_UPSTREAM_ONLY);
    bool downstreamOnly = category != nullptr && IsEqualGUID(*category, LOOK_DOWNSTREAM_ONLY);
    if (upstreamOnly || downstreamOnly) category = nullptr;
    if (category != nullptr) {
        CComPtr<IPin> pin;
        if (SUCCEEDED(FindPin(filter, PINDIR_OUTPUT, category, type, FALSE, 0, &pin)) &&
            SUCCEEDED(pin->QueryInterface(iid, out)))
            return S_OK;
        // A pin that was found but lacks the interface does not stop the search, nor does a
        // missing pin when no type was given; both go on to the wider search.
        if (type != nullptr && !pin) {
            // The filter has no pin of that category and type: look no further.
            if (SUCCEEDED(filter->QueryInterface(iid, out))) return S_OK;
            return E_NOINTERFACE;
        }
    }
    if (!upstreamOnly && !downstreamOnly) {
        if (SUCCEEDED(filter->QueryInterface(iid, out))) return S_OK;
        for (auto& pin : PinsOf(filter))
            if (SUCCEEDED(pin->QueryInterface(iid, out))) return S_OK;
    }

    // Upstream first, then downstream, breadth by breadth.
    for (PIN_DIRECTION direction : {PINDIR_INPUT, PINDIR_OUTPUT}) {
        if ((upstreamOnly && direction == PINDIR_OUTPUT) || (downstreamOnly && direction == PINDIR_INPUT)) continue;
        // Holds the filters already reached in this direction, the starting one included, so that
        // a filter reachable by two paths is visited once and a loop of connections ends.
        std::set<IBaseFilter*> seen{filter};
        std::vector<CComPtr<IBaseFilter>> frontier{filter};
        while (!frontier.empty()) {
            std::vector<CComPtr<IBaseFilter>> next;
            for (auto& current : frontier) {
                for (auto& pin : PinsOf(current)) {
                    // The walk leaves each filter only by pins of the chosen direction. In a chain
                    // A to B to C searched from B, the input pass reaches A and the output pass
                    // reaches C.
                    if (DirectionOf(pin) != direction) continue;
                    CComPtr<IPin> other;
                    if (FAILED(pin->ConnectedTo(&other)) || !other) continue;
                    // The pin on the far side is asked before its filter, so an interface that
                    // both offer comes from the pin.
                    if (SUCCEEDED(other->QueryInterface(iid, out))) return S_OK;
                    CComPtr<IBaseFilter> neighbour = OwnerOf(other);
                    if (!neighbour || !seen.insert(neighbour.p).second) continue;
                    if (SUCCEEDED(neighbour->QueryInterface(iid, out))) return S_OK;
                    next.push_back(neighbour);
                }
            }
            frontier = std::move(next);
        }
    }
    return E_NOINTERFACE;
}
