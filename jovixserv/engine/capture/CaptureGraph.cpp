/*
 * Builds and drives a DirectShow graph that carries a camera's video through a transform filter
 * into a destination filter. AddVideoSource sets up the graph, adds the camera and, where useful,
 * an audio source; BuildPreview then connects the chain, and Run and Stop control it.
 * TearDownPreview removes what lies below the sources but keeps them, so that a dialog can change
 * the format and the preview can be rebuilt. Interfaces found on the camera are kept in members,
 * and a null one means that the feature is absent. Close releases everything and is also called by
 * the destructor.
 */
#include "jovixserv/engine/capture/CaptureGraph.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "jovixserv/common/TracePoint.h"
#include "platform/com/Activation.h"
#include "platform/com/PropertyFrame.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMem.h"
#include "platform/com/Variant.h"
#include "platform/dshow/PinsOf.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"

namespace {

using platform::PinsOf;

// Collects the filters first, each with its own reference, because removing filters during an
// enumeration would invalidate the enumerator. The result is empty if the graph cannot be
// enumerated.
std::vector<CComPtr<IBaseFilter>> FiltersOf(IGraphBuilder* graph) {
    std::vector<CComPtr<IBaseFilter>> result;
    CComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || !filters) return result;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        CComPtr<IBaseFilter> held;
        // Next has already added a reference for the caller; Attach takes it over without adding
        // another.
        held.Attach(filter);
        result.push_back(held);
    }
    return result;
}

// A pin reports its category through IKsPropertySet. One without that interface, or one that fails
// the query, counts as not analog.
bool IsAnalogVideoIn(IPin* pin) {
    CComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)))) return false;
    GUID category{};
    DWORD returned = 0;
    return SUCCEEDED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(GUID),
                                     &returned)) &&
           IsEqualGUID(category, PIN_CATEGORY_ANALOGVIDEOIN);
}

}  // namespace

// Removes every filter reached through the output pins of `filter`, deepest first, while `filter`
// itself stays in the graph. With a null `graph` it uses the one the filter belongs to, and fails
// if there is none.
HRESULT RemoveDownstream(IBaseFilter* filter, IFilterGraph* graph) {
    if (filter == nullptr) return E_POINTER;
    CComPtr<IFilterGraph> own;
    if (graph == nullptr) {
        FILTER_INFO info{};
        if (FAILED(filter->QueryFilterInfo(&info)) || info.pGraph == nullptr) return E_FAIL;
        // QueryFilterInfo returns the graph with a reference, which `own` releases at the end.
        own.Attach(info.pGraph);
        graph = own;
    }
    for (auto& pin : PinsOf(filter)) {
        CComPtr<IPin> other;
        if (FAILED(pin->ConnectedTo(&other)) || !other) continue;
        PIN_INFO info{};
        if (FAILED(other->QueryPinInfo(&info))) continue;
        CComPtr<IBaseFilter> downstream;
        // Attached before the direction is tested, so that the reference from QueryPinInfo is
        // released on `continue` too.
        downstream.Attach(info.pFilter);
        // Only a peer that is an input lies downstream. Without this test the recursion would
        // follow the downstream filter's input pin back to where it came from and never end.
        if (info.dir != PINDIR_INPUT) continue;
        RemoveDownstream(downstream, graph);
        // Disconnect breaks one side only, so both pins need a call.
        graph->Disconnect(other);
        graph->Disconnect(pin);
        graph->RemoveFilter(downstream);
    }
    return S_OK;
}

// Clears `*out` before the other checks, so a failure never leaves an old object there. The graph
// itself is not built until AddVideoSource.
HRESULT CCaptureGraph::Create(const CComponentsCheck* instance, HWND owner,
                              std::unique_ptr<CCaptureGraph>* out) {
    if (out == nullptr) return E_POINTER;
    out->reset();
    if (instance == nullptr || owner == nullptr) return E_POINTER;
    out->reset(new (std::nothrow) CCaptureGraph(instance, owner));
    return *out ? S_OK : E_OUTOFMEMORY;
}

CCaptureGraph::~CCaptureGraph() { Close(); }

// Creates the builder and the graph, joins them and fetches the control and event interfaces. It
// refuses to run while a builder is held, so Close has to come before a second use.
HRESULT CCaptureGraph::InitGraph() {
    if (m_builder) return E_UNEXPECTED;
    if (FAILED(TRACE_POINT().Check(DShowCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, IID_ICaptureGraphBuilder2,
                                                       reinterpret_cast<void**>(&m_builder)))))
        return E_FAIL;
    if (FAILED(TRACE_POINT().Check(
            DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph))))) {
        // The builder is what the test at the top looks at; releasing it allows another attempt.
        m_builder.Release();
        return E_FAIL;
    }
    HRESULT hr = TRACE_POINT().Check(m_builder->SetFiltergraph(m_graph));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(m_graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_mediaEvent)));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_mediaControl)));
    if (FAILED(hr)) return hr;
    // From here on, graph events arrive at the owner window as WM_GRAPH_NOTIFY messages, until
    // Close clears the window.
    hr = TRACE_POINT().Check(m_mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_owner), WM_GRAPH_NOTIFY, 0));
    if (FAILED(hr)) return hr;
    // Registered in the process's running object table so that tools can find it; a failure is ignored.
    wchar_t item[64];
    // Both numbers are in hexadecimal, at least 8 digits wide: process 4660 appears as "pid
    // 00001234".
    std::swprintf(item, 64, L"FilterGraph %08llx pid %08x",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_graph.p)),
                  static_cast<unsigned>(GetCurrentProcessId()));
    CComPtr<IRunningObjectTable> table;
    CComPtr<IMoniker> moniker;
    // With this flag the table holds a strong reference to the graph, so the graph lives on until
    // Close revokes the cookie. A cookie of 0 means that nothing was registered.
    if (SUCCEEDED(GetRunningObjectTable(0, &table)) && SUCCEEDED(CreateItemMoniker(L"!", item, &moniker)))
        table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, m_graph, moniker, &m_rotCookie);
    return S_OK;
}

// Binds the moniker to its filter and adds that to the graph under the device's friendly name, or
// under `fallbackName` if none can be read. Returns null on any failure that matters; a missing
// name is not one.
CComPtr<IBaseFilter> CCaptureGraph::AddSourceFromMoniker(IMoniker* moniker, const char* fallbackName) {
    if (moniker == nullptr || !m_graph) return nullptr;
    CComPtr<IBaseFilter> filter;
    if (FAILED(TRACE_POINT().Check(
            moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)))))
        return nullptr;
    std::wstring name = fallbackName != nullptr ? platform::Utf8ToWide(fallbackName) : std::wstring();
    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
        VARIANT value{};
        if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr)
            name.assign(value.bstrVal, SysStringLen(value.bstrVal));
        VariantClear(&value);
    }
    if (FAILED(TRACE_POINT().Check(m_graph->AddFilter(filter, name.c_str())))) return nullptr;
    return filter;
}

// Looks on the interleaved capture stream first, as a DV camera delivers picture and sound in one,
// then on the plain video stream. It does not test m_builder, so callers must make sure that it is
// set.
HRESULT CCaptureGraph::FindCaptureInterface(REFIID iid, void** out) {
    HRESULT hr = m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_source, iid, out);
    if (FAILED(hr)) hr = m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_source, iid, out);
    return hr;
}

// Sets up the graph and the camera and chooses a first format. Only a missing graph or camera is
// an error: the optional interfaces, the format and the audio source may each fail without
// changing the result.
HRESULT CCaptureGraph::AddVideoSource(IMoniker* camera, IMoniker* audio) {
    if (m_instance == nullptr) return E_UNEXPECTED;
    HRESULT hr = InitGraph();
    if (FAILED(hr)) return hr;
    if (camera == nullptr) return E_INVALIDARG;
    m_source = AddSourceFromMoniker(camera, "Video capture");
    if (!m_source) return E_FAIL;

    FindCaptureInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&m_compression));
    FindCaptureInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&m_videoConfig));
    // Sound needs its own source unless the camera's current format has a major type other than
    // video, as an interleaved stream does.
    m_separateAudio = TRUE;
    if (m_videoConfig) {
        AM_MEDIA_TYPE* current = nullptr;
        if (SUCCEEDED(m_videoConfig->GetFormat(&current)) && current != nullptr) {
            if (!IsEqualGUID(current->majortype, MEDIATYPE_Video)) m_separateAudio = FALSE;
            // GetFormat allocates the media type, and the caller has to free it.
            DeleteMediaType(current);
        }
    }
    // Frame times count units of 100 ns: 10,000,000 / 666,666 is about 15. If the call fails, the
    // camera keeps the format it had.
    SetFormat(320, 240, 666666, &MEDIASUBTYPE_RGB24);  // 15 frames per second, RGB24
    m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_source, IID_IAMVfwCaptureDialogs,
                             reinterpret_cast<void**>(&m_vfwDialogs));

    // An analog video input would need the crossbar router, which has no counterpart here:
    // the walk stops at the first such pin without a router, as when creating one fails.
    for (auto& pin : PinsOf(m_source)) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT && IsAnalogVideoIn(pin)) break;
    }
    m_source->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&m_procAmp));
    if (m_separateAudio && audio != nullptr) AddAudioSource(audio);
    return S_OK;
}

HRESULT CCaptureGraph::AddAudioSource(IMoniker* moniker) {
    m_audioSource = AddSourceFromMoniker(moniker, "Audio capture");
    if (!m_audioSource) return E_FAIL;
    // The result is not checked: m_audioConfig simply stays null if the device has no stream
    // configuration.
    m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_audioSource, IID_IAMStreamConfig,
                             reinterpret_cast<void**>(&m_audioConfig));
    return S_OK;
}

CComPtr<IBaseFilter> CCaptureGraph::AddFilterByClsid(REFCLSID clsid, const wchar_t* name) {
    if (!m_graph) return nullptr;
    CComPtr<IBaseFilter> filter;
    // The media graph's own classes first, then the registered plug-ins (the virtual camera).
    HRESULT hr = DShowCreateInstance(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    // Only an unknown class leads to the second lookup; any other error is reported as it is.
    if (hr == REGDB_E_CLASSNOTREG)
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(TRACE_POINT().Check(hr))) return nullptr;
    if (FAILED(TRACE_POINT().Check(m_graph->AddFilter(filter, name)))) return nullptr;
    return filter;
}

// Chooses among the formats the camera offers, starting from its current one. The wanted subtype
// counts first and the nearest number of pixels second. S_FALSE means that there was nothing to
// choose from and the format is unchanged.
HRESULT CCaptureGraph::SetFormat(int width, int height, LONGLONG frameTime, const GUID* subtype) {
    if (!m_videoConfig) return S_FALSE;
    // In units of 100 ns, 40000 is 4 ms, so more than 250 frames per second is refused.
    if (static_cast<unsigned>(width) < 2 || static_cast<unsigned>(height) < 2 || frameTime < 40000)
        return TRACE_POINT().Check(E_INVALIDARG);
    if (subtype == nullptr) return TRACE_POINT().Check(E_POINTER);

    int count = 0, size = 0;
    HRESULT hr = TRACE_POINT().Check(m_videoConfig->GetNumberOfCapabilities(&count, &size));
    if (FAILED(hr)) return hr;
    if (count <= 0) return S_FALSE;
    // At least 128 bytes, so that copying the capabilities structure out below stays inside the
    // buffer even if the camera reports a smaller size.
    std::vector<BYTE> capsBuffer(static_cast<size_t>(size < 128 ? 128 : size));

    AM_MEDIA_TYPE* current = nullptr;
    hr = m_videoConfig->GetFormat(&current);
    if (FAILED(hr) || current == nullptr) return TRACE_POINT().Check(FAILED(hr) ? hr : E_OUTOFMEMORY);
    CMediaType best(*current);
    DeleteMediaType(current);
    if (best.pbFormat == nullptr || best.cbFormat < sizeof(VIDEOINFOHEADER)) return TRACE_POINT().Check(E_FAIL);

    const long long wanted = static_cast<long long>(width) * height;
    // Compares pixel counts, not shapes. For 320 x 240 (76800), 352 x 288 is 24576 away and 160 x
    // 120 is 57600 away, so the larger one wins.
    auto distance = [&](const CMediaType& type) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        return std::llabs(static_cast<long long>(info->bmiHeader.biWidth) * info->bmiHeader.biHeight - wanted);
    };
    // Brings the wanted length into the offered range and rounds it down to a step counted from
    // the minimum. With 320 asked, a range of 160 to 640 and a step of 48, it gives 160 + 3 * 48 =
    // 304. A step below 1 counts as 1, which avoids a division by zero.
    auto fit = [](int asked, LONG minimum, LONG maximum, int granularity) -> LONG {
        if (minimum >= asked) return minimum;
        if (asked < maximum) {
            int g = granularity < 1 ? 1 : granularity;
            return minimum + ((asked - minimum) / g) * g;
        }
        return maximum;
    };

    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* offered = nullptr;
        if (FAILED(TRACE_POINT().Check(m_videoConfig->GetStreamCaps(i, &offered, capsBuffer.data()))) ||
            offered == nullptr)
            continue;
        CMediaType candidate(*offered);
        DeleteMediaType(offered);
        // The code below reads and writes the format block as a VIDEOINFOHEADER, so shorter blocks
        // are skipped.
        if (candidate.pbFormat == nullptr || candidate.cbFormat < sizeof(VIDEOINFOHEADER)) continue;
        VIDEO_STREAM_CONFIG_CAPS caps;
        std::memcpy(&caps, capsBuffer.data(), sizeof(caps));
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(candidate.pbFormat);
        info->bmiHeader.biWidth = fit(width, caps.MinOutputSize.cx, caps.MaxOutputSize.cx, caps.OutputGranularityX);
        info->bmiHeader.biHeight = fit(height, caps.MinOutputSize.cy, caps.MaxOutputSize.cy, caps.OutputGranularityY);

        bool candidateHas = IsEqualGUID(candidate.subtype, *subtype);
        bool bestHas = IsEqualGUID(best.subtype, *subtype);
        // The right subtype beats any size: asked for RGB24 at 320 x 240, an RGB24 format of 640 x
        // 480 replaces a YUY2 one of exactly that size. Between equals the nearer one wins, and a
        // tie keeps the earlier one.
        if ((candidateHas == bestHas && distance(candidate) < distance(best)) || (candidateHas && !bestHas))
            best = candidate;
    }
    reinterpret_cast<VIDEOINFOHEADER*>(best.pbFormat)->AvgTimePerFrame = frameTime;
    return TRACE_POINT().Check(m_videoConfig->SetFormat(&best));
}

// Connects the camera to the transform filter and that to the destination filter. AddVideoSource
// must have succeeded before. Each step runs only if the ones before it worked, so all failures
// end in the one clean-up block. S_FALSE means that the preview already stands.
HRESULT CCaptureGraph::BuildPreview() {
    if (!m_graph || !m_builder || !m_source || m_instance == nullptr) return E_UNEXPECTED;
    if (m_previewBuilt) return S_FALSE;

    HRESULT hr = S_OK;
    m_transform.Attach(CreateTransformFilter());
    if (!m_transform) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        m_transform->QueryInterface(IID_IjvxTransform, reinterpret_cast<void**>(&m_transformInterface));
        hr = TRACE_POINT().Check(m_graph->AddFilter(m_transform, L"jvxXForm"));
    }
    if (SUCCEEDED(hr)) {
        // Not traced, because an ordinary camera has no interleaved stream and fails here as a
        // matter of course; only a failure of the video attempt is logged.
        hr = m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_source, nullptr, m_transform);
        if (FAILED(hr)) {
            hr = TRACE_POINT().Check(
                m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_source, nullptr, m_transform));
            m_interleaved = FALSE;
        } else {
            m_interleaved = TRUE;
        }
    }
    if (SUCCEEDED(hr)) {
        m_renderer.Attach(CreateDestFilter());
        if (!m_renderer) hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(m_graph->AddFilter(m_renderer, L"jvxDest"));
    // The transform has no capture pins to choose by, so category and media type are left null.
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(m_builder->RenderStream(nullptr, nullptr, m_transform, nullptr, m_renderer));
    if (FAILED(hr)) {
        // Undo the partial chain so that the next call builds it again from the start.
        RemoveDownstream(m_source, m_graph);
        // RemoveDownstream reaches only filters already connected to the camera. A filter that was
        // added but not yet connected has to be removed here.
        if (m_transform) m_graph->RemoveFilter(m_transform);
        if (m_renderer) m_graph->RemoveFilter(m_renderer);
        m_transformInterface.Release();
        m_transform.Release();
        m_renderer.Release();
        m_interleaved = FALSE;
        return hr;
    }
    m_previewBuilt = TRUE;
    return S_OK;
}

// Stops the graph first, since pins cannot be disconnected while it runs. The source filters and
// their interfaces stay, so BuildPreview can follow directly.
HRESULT CCaptureGraph::TearDownPreview() {
    m_previewBuilt = FALSE;
    Stop();
    if (m_source) RemoveDownstream(m_source, m_graph);
    if (m_audioSource) RemoveDownstream(m_audioSource, m_graph);
    m_interleaved = FALSE;
    m_transformInterface.Release();
    m_transform.Release();
    m_renderer.Release();
    return S_OK;
}

HRESULT CCaptureGraph::Run() {
    if (!m_mediaControl) return E_UNEXPECTED;
    // Some Windows camera drivers needed a private driver call before running; V4L2
    // devices and the test camera have no such call, so there is nothing to do here.
    HRESULT hr = TRACE_POINT().Check(m_mediaControl->Run());
    if (FAILED(hr)) {
        // Some filters may have started before another one failed; this brings them all back to a
        // stop.
        m_mediaControl->Stop();
        return hr;
    }
    return S_OK;
}

BOOL CCaptureGraph::IsRunning() {
    if (!m_mediaControl) return FALSE;
    OAFilterState state = State_Stopped;
    // A paused graph counts as running. The time-out of 0 means the call does not wait for a state
    // change to finish.
    return SUCCEEDED(m_mediaControl->GetState(0, &state)) && state != State_Stopped;
}

HRESULT CCaptureGraph::Stop() {
    if (!m_mediaControl) return E_UNEXPECTED;
    HRESULT hr = TRACE_POINT().Check(m_mediaControl->Stop());
    return FAILED(hr) ? hr : S_OK;
}

// Takes everything down in order: stop, leave the running object table, remove the filters, then
// release the interfaces, with the graph last. Each step copes with null members, so it may be
// called twice or on an object whose graph was never built.
HRESULT CCaptureGraph::Close() {
    if (m_mediaControl) Stop();
    if (CComPtr<IRunningObjectTable> table; m_rotCookie != 0 && SUCCEEDED(GetRunningObjectTable(0, &table)))
        table->Revoke(m_rotCookie);
    m_rotCookie = 0;
    TearDownPreview();
    if (m_graph) {
        // Let the graph release its filters now, while their modules are still loaded; every
        // filter goes, so that one holding the graph (a registration of its own) lets it go too.
        for (const CComPtr<IBaseFilter>& filter : FiltersOf(m_graph)) m_graph->RemoveFilter(filter);
    }
    m_hasCrossbar = false;
    m_crossbarInputs = 0;
    m_procAmp.Release();
    m_vfwDialogs.Release();
    m_compression.Release();
    m_videoConfig.Release();
    m_audioConfig.Release();
    m_source.Release();
    m_audioSource.Release();
    m_mediaControl.Release();
    // Cleared before the release, so that the graph sends no more messages to a window that may be
    // about to go.
    if (m_mediaEvent) m_mediaEvent->SetNotifyWindow(0, 0, 0);
    m_mediaEvent.Release();
    m_builder.Release();
    m_graph.Release();
    return S_OK;
}

// FALSE as well while no preview is built, since the interface comes with the transform filter.
BOOL CCaptureGraph::IsFaceFound() {
    return m_transformInterface && m_transformInterface->IsFaceFound() == S_OK;
}

// HasDialog answers no with S_FALSE, which is a success code, so the result is compared with S_OK
// instead of being tested with SUCCEEDED.
BOOL CCaptureGraph::HasFormatDialog() {
    return m_vfwDialogs && m_vfwDialogs->HasDialog(VfwCaptureDialog_Format) == S_OK;
}
BOOL CCaptureGraph::HasSourceDialog() {
    return m_vfwDialogs && m_vfwDialogs->HasDialog(VfwCaptureDialog_Source) == S_OK;
}
BOOL CCaptureGraph::HasDisplayDialog() {
    return m_vfwDialogs && m_vfwDialogs->HasDialog(VfwCaptureDialog_Display) == S_OK;
}

// Accepts null, so callers can pass on whatever a search returned. GetPages allocates the list of
// page ids, which is freed here.
BOOL CCaptureGraph::HasPages(IUnknown* object) {
    if (object == nullptr) return FALSE;
    CComPtr<ISpecifyPropertyPages> pages;
    if (FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)))) return FALSE;
    CAUUID list{};
    if (FAILED(pages->GetPages(&list))) return FALSE;
    BOOL any = list.cElems > 0;
    CoTaskMemFree(list.pElems);
    return any;
}

BOOL CCaptureGraph::HasFilterPages() { return HasPages(m_source); }
BOOL CCaptureGraph::HasCapturePinPages() { return HasPages(m_videoConfig); }

// Tries the interleaved stream before plain video, as FindCaptureInterface does, but on the
// preview pin.
BOOL CCaptureGraph::HasPreviewPinPages() {
    if (!m_builder || !m_source) return FALSE;
    CComPtr<IAMStreamConfig> preview;
    if (FAILED(m_builder->FindInterface(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, m_source, IID_IAMStreamConfig,
                                        reinterpret_cast<void**>(&preview))) &&
        FAILED(m_builder->FindInterface(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_source, IID_IAMStreamConfig,
                                        reinterpret_cast<void**>(&preview))))
        return FALSE;
    return HasPages(preview);
}

BOOL CCaptureGraph::HasTvTunerPages() {
    if (!m_builder || !m_source) return FALSE;
    CComPtr<IAMTVTuner> tuner;
    if (FAILED(FindCaptureInterface(IID_IAMTVTuner, reinterpret_cast<void**>(&tuner)))) return FALSE;
    return HasPages(tuner);
}

// Starting from the camera, the search goes through its capture stream. From any other filter it
// goes upstream only, so starting at one crossbar it finds the next one above it.
CComPtr<IAMCrossbar> CCaptureGraph::FindCrossbar(IBaseFilter* below) {
    CComPtr<IAMCrossbar> crossbar;
    if (!m_builder || below == nullptr) return crossbar;
    if (below == m_source) {
        FindCaptureInterface(IID_IAMCrossbar, reinterpret_cast<void**>(&crossbar));
    } else {
        m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, below, IID_IAMCrossbar,
                                 reinterpret_cast<void**>(&crossbar));
    }
    return crossbar;
}

BOOL CCaptureGraph::HasCrossbarPages() { return HasPages(FindCrossbar(m_source)); }

// The first crossbar is turned into its filter, which is where the search for the second begins.
BOOL CCaptureGraph::HasSecondCrossbarPages() {
    CComPtr<IAMCrossbar> first = FindCrossbar(m_source);
    CComPtr<IBaseFilter> firstFilter;
    if (!first || FAILED(first->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&firstFilter)))) return FALSE;
    return HasPages(FindCrossbar(firstFilter));
}

// Opens the object's property pages in a modal frame and returns when the user closes it. S_FALSE
// means that there was nothing to show: no object, no support for pages, or an empty list.
HRESULT CCaptureGraph::ShowPropertyPages(IUnknown* object) {
    if (object == nullptr) return S_FALSE;
    CComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)))) return S_FALSE;
    CAUUID pages{};
    HRESULT hr = specify->GetPages(&pages);
    if (FAILED(hr)) return hr;
    if (pages.cElems == 0) {
        CoTaskMemFree(pages.pElems);
        return S_FALSE;
    }
    IUnknown* objects[] = {object};
    hr = OleCreatePropertyFrame(m_owner, 30, 30, nullptr, 1, objects, pages.cElems, pages.pElems, 0, 0, nullptr);
    CoTaskMemFree(pages.pElems);
    return hr;
}

// Stops the graph while the driver's dialog is open and restarts it only if it was running before.
// Callers must have checked m_vfwDialogs.
HRESULT CCaptureGraph::ShowVfwDialog(int dialog) {
    BOOL wasRunning = IsRunning();
    Stop();
    HRESULT hr = TRACE_POINT().Check(m_vfwDialogs->ShowDialog(dialog, m_owner));
    if (wasRunning) Run();
    return hr;
}

HRESULT CCaptureGraph::ShowFormatDialog() {
    if (!m_vfwDialogs) return S_FALSE;
    BOOL wasRunning = IsRunning();
    Stop();
    HRESULT hr = TRACE_POINT().Check(m_vfwDialogs->ShowDialog(VfwCaptureDialog_Format, m_owner));
    // The new format no longer fits the connected filters, so the chain has to go. BuildPreview
    // then makes a new one; if the old chain still stands, it returns S_FALSE and changes nothing.
    if (hr == VFW_E_CANNOT_CONNECT) TearDownPreview();
    hr = BuildPreview();
    if (wasRunning) Run();
    return hr;
}

HRESULT CCaptureGraph::ShowSourceDialog() {
    if (!m_vfwDialogs) return S_FALSE;
    return ShowVfwDialog(VfwCaptureDialog_Source);
}

HRESULT CCaptureGraph::ShowDisplayDialog() {
    if (!m_vfwDialogs) return S_FALSE;
    return ShowVfwDialog(VfwCaptureDialog_Display);
}

// A connected pin generally refuses a new format, so the preview is taken down before the pages
// open and rebuilt with whatever was chosen. The result is that of the rebuild, not of the dialog.
HRESULT CCaptureGraph::ShowCapturePinPages() {
    if (!m_source || !m_builder) return S_FALSE;
    BOOL wasRunning = IsRunning();
    Stop();
    TearDownPreview();
    TRACE_POINT().Check(ShowPropertyPages(m_videoConfig));
    HRESULT hr = BuildPreview();
    if (wasRunning) Run();
    return hr;
}

HRESULT CCaptureGraph::ShowFilterPages() { return ShowPropertyPages(m_source); }

HRESULT CCaptureGraph::ShowTvTunerPages() {
    CComPtr<IAMTVTuner> tuner;
    if (m_builder && m_source) FindCaptureInterface(IID_IAMTVTuner, reinterpret_cast<void**>(&tuner));
    // If no tuner was found the pointer is null, which gives S_FALSE.
    return ShowPropertyPages(tuner);
}

HRESULT CCaptureGraph::ShowCrossbarPages() { return ShowPropertyPages(FindCrossbar(m_source)); }

HRESULT CCaptureGraph::ShowSecondCrossbarPages() {
    CComPtr<IAMCrossbar> first = FindCrossbar(m_source);
    CComPtr<IBaseFilter> firstFilter;
    if (!first || FAILED(first->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&firstFilter))))
        return S_FALSE;
    return ShowPropertyPages(FindCrossbar(firstFilter));
}
