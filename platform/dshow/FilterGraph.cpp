/*
 * Runs a filter graph: it holds the filters, connects their pins, gives them one reference clock,
 * moves them together between stopped, paused and running, and queues their events for the
 * application. m_lock guards the filter list, the clock and the state; it is recursive, so Run can
 * call Pause while holding it. The event queue has its own m_eventLock, so a streaming thread can
 * report an event while another thread holds m_lock in a state change. State changes visit the
 * filters from the renderers up to the sources. Pause records the stream time reached, and the
 * next Run continues from it.
 */
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <functional>
#include <map>
#include <new>

#include "platform/com/ComObject.h"
#include "platform/dshow/CreateObject.h"
#include "platform/dshow/DShowCreate.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/PinsOf.h"
#include "platform/dshow/ReferenceClock.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Handle.h"
#include "platform/user/Messages.h"
#include "platform/kernel/NotImplemented.h"

namespace {

// Hands out filters from a list fixed at creation. Each entry holds a reference, so a filter
// removed from the graph in the meantime can still be handed out.
class CEnumFilters : public ComObject<ComInterface<IEnumFilters, IID_IEnumFilters>> {
public:
    CEnumFilters(std::vector<CComPtr<IBaseFilter>> filters, size_t position)
        : m_filters(std::move(filters)), m_position(position) {}
    virtual ~CEnumFilters() = default;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        if (filters == nullptr) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_filters.size()) {
            filters[n] = m_filters[m_position++];
            filters[n]->AddRef();
            ++n;
        }
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        m_position = std::min(m_filters.size(), m_position + count);
        return m_position < m_filters.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** clone) override {
        if (clone == nullptr) return E_POINTER;
        auto copy = MakeComObject<CEnumFilters>(m_filters, m_position);
        if (!copy) return E_OUTOFMEMORY;
        *clone = copy.Detach();
        return S_OK;
    }

private:
    std::vector<CComPtr<IBaseFilter>> m_filters;
    size_t m_position;
};

// Calls `visit` for every pin of the filter; stops when it answers false.
void ForEachPin(IBaseFilter* filter, const std::function<bool(IPin*)>& visit) {
    for (const auto& pin : platform::PinsOf(filter))
        if (!visit(pin)) return;
}

// QueryPinInfo returns the filter with a reference already added; Attach takes it over without
// adding another, which keeps the count balanced. When the query fails the result is null, which
// Contains does not find.
CComPtr<IBaseFilter> OwnerOf(IPin* pin) {
    CComPtr<IBaseFilter> owner;
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info))) owner.Attach(info.pFilter);
    return owner;
}

// A renderer here is an end of the graph: it has an input pin and no output pin, so a filter
// without pins does not count. Pause uses this to know how many ends must report completion.
bool IsRenderer(IBaseFilter* filter) {
    bool hasInput = false, hasOutput = false;
    ForEachPin(filter, [&](IPin* pin) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction))) (direction == PINDIR_INPUT ? hasInput : hasOutput) = true;
        return true;
    });
    return hasInput && !hasOutput;
}

}  // namespace

CFilterGraph::CFilterGraph(IUnknown* outer, HRESULT* hr) : CUnknown(L"Filter graph", outer) {
    // Manual reset: the handle stays signalled as long as events are queued, and GetEvent resets
    // it when it takes the last one.
    m_eventHandle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_eventHandle == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
    SetDefaultSyncSource();
}

CFilterGraph::~CFilterGraph() {
    Stop();
    // Break every connection, then let the filters go.
    while (!m_filters.empty()) RemoveFilter(m_filters.back().filter);
    if (m_eventHandle != nullptr) CloseHandle(m_eventHandle);
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IFilterGraph) || IsEqualIID(riid, IID_IGraphBuilder))
        return GetInterface(static_cast<IGraphBuilder*>(this), object);
    if (IsEqualIID(riid, IID_IMediaControl)) return GetInterface(static_cast<IMediaControl*>(this), object);
    if (IsEqualIID(riid, IID_IMediaFilter) || IsEqualIID(riid, IID_IPersist))
        return GetInterface(static_cast<IMediaFilter*>(this), object);
    if (IsEqualIID(riid, IID_IMediaEvent) || IsEqualIID(riid, IID_IMediaEventEx))
        return GetInterface(static_cast<IMediaEventEx*>(this), object);
    if (IsEqualIID(riid, IID_IMediaEventSink)) return GetInterface(static_cast<IMediaEventSink*>(this), object);
    // The answer depends on the filters present at the time of the query: until one with a window
    // has been added, as Render does, it is E_NOINTERFACE. The interface comes from that filter,
    // not from the graph.
    if (IsEqualIID(riid, IID_IVideoWindow)) {
        // The first video window among the filters stands for the graph's.
        CAutoLock lock(&m_lock);
        for (auto& entry : m_filters)
            if (SUCCEEDED(entry.filter->QueryInterface(IID_IVideoWindow, object))) return S_OK;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// The caller holds m_lock. Pointers are compared as they are, so a filter must be given by the
// same IBaseFilter pointer it was added with. Null is not found, because AddFilter refuses it.
bool CFilterGraph::Contains(IBaseFilter* filter) const {
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter.p == filter; });
}

// FindFilterByName stops at the first match, so each name must occur once. With "Video Renderer"
// already taken, the next one becomes "Video Renderer 0001" and the one after it "Video Renderer
// 0002". The caller holds m_lock.
std::wstring CFilterGraph::UniqueName(LPCWSTR name) const {
    std::wstring base = name != nullptr ? name : L"";
    auto taken = [&](const std::wstring& candidate) {
        return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == candidate; });
    };
    if (!taken(base)) return base;
    for (int i = 1;; ++i) {
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L" %04d", i);
        std::wstring candidate = base + suffix;
        if (!taken(candidate)) return candidate;
    }
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (filter == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (Contains(filter)) return E_INVALIDARG;  // already in the graph
    std::wstring unique = UniqueName(name);
    HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
    if (FAILED(hr)) return hr;
    // A filter added late gets the clock the others already use, so that all of them measure
    // stream time alike.
    filter->SetSyncSource(m_clock);
    m_filters.push_back({filter, unique});
    return (name != nullptr && unique != name) ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (filter == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter.p == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    // Keeps the filter alive until it has left the graph: erasing the entry drops the graph's
    // reference, and the argument may itself come from that entry, as in the destructor.
    CComPtr<IBaseFilter> held = filter;
    if (m_state != State_Stopped) held->Stop();
    ForEachPin(held, [](IPin* pin) {
        CComPtr<IPin> other;
        if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
            other->Disconnect();
            pin->Disconnect();
        }
        return true;
    });
    m_filters.erase(it);
    held->SetSyncSource(nullptr);
    held->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters) {
    if (filters == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<CComPtr<IBaseFilter>> snapshot;
    // Newest first, as the graph lists them.
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) snapshot.push_back(it->filter);
    auto enumerator = MakeComObject<CEnumFilters>(std::move(snapshot), size_t{0});
    if (!enumerator) return E_OUTOFMEMORY;
    *filters = enumerator.Detach();
    return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (name == nullptr || filter == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    for (auto& entry : m_filters) {
        if (entry.name == name) {
            *filter = entry.filter;
            (*filter)->AddRef();
            return S_OK;
        }
    }
    *filter = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mediaType) {
    if (output == nullptr || input == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION outDirection, inDirection;
    if (FAILED(output->QueryDirection(&outDirection)) || FAILED(input->QueryDirection(&inDirection)))
        return E_INVALIDARG;
    if (outDirection != PINDIR_OUTPUT || inDirection != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    // A pin whose filter cannot be determined gives a null owner and so counts as not in the
    // graph.
    CComPtr<IBaseFilter> outOwner = OwnerOf(output), inOwner = OwnerOf(input);
    if (!Contains(outOwner) || !Contains(inOwner)) return VFW_E_NOT_IN_GRAPH;
    return output->Connect(input, mediaType);
}

// Tries the two pins directly and inserts no converter between them, so pins without a common type
// end as VFW_E_CANNOT_CONNECT. Other failures pass through unchanged.
HRESULT CFilterGraph::Connect(IPin* output, IPin* input) {
    HRESULT hr = ConnectDirect(output, input, nullptr);
    if (hr == VFW_E_NO_ACCEPTABLE_TYPES || hr == VFW_E_TYPE_NOT_ACCEPTED) return VFW_E_CANNOT_CONNECT;
    return hr;
}

HRESULT CFilterGraph::Reconnect(IPin*) { return NOT_IMPLEMENTED(); }

HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (pin == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    return pin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    CComPtr<IReferenceClock> clock;
    const HRESULT hr = CreateObject(
        [](HRESULT* made) { return new (std::nothrow) CBaseReferenceClock(L"System clock", nullptr, made); },
        IID_IReferenceClock, clock);
    if (FAILED(hr)) return hr;
    m_clock = clock;
    for (auto& entry : m_filters) entry.filter->SetSyncSource(m_clock);
    return S_OK;
}

// Connects an output that offers video to a new video renderer. The graph must be stopped, since
// ConnectDirect refuses otherwise and the renderer is then taken out again.
HRESULT CFilterGraph::Render(IPin* output) {
    if (output == nullptr) return E_POINTER;
    bool video = false;
    CComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(output->EnumMediaTypes(&types)) && types) {
        AM_MEDIA_TYPE* type = nullptr;
        while (!video && types->Next(1, &type, nullptr) == S_OK) {
            video = IsEqualGUID(type->majortype, MEDIATYPE_Video);
            DeleteMediaType(type);
        }
    }
    if (!video) return VFW_E_CANNOT_RENDER;
    CComPtr<IBaseFilter> renderer;
    HRESULT hr = DShowCreateInstance(CLSID_VideoRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&renderer));
    if (FAILED(hr)) return hr;
    hr = AddFilter(renderer, L"Video Renderer");
    if (FAILED(hr)) return hr;
    CComPtr<IPin> input;
    ForEachPin(renderer, [&](IPin* pin) {
        input = pin;
        return false;
    });
    hr = input ? Connect(output, input) : E_UNEXPECTED;
    if (FAILED(hr)) RemoveFilter(renderer);
    return FAILED(hr) ? VFW_E_CANNOT_RENDER : S_OK;
}

HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return NOT_IMPLEMENTED(); }
HRESULT CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) { return NOT_IMPLEMENTED(); }
HRESULT CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT CFilterGraph::Abort() { return S_OK; }
HRESULT CFilterGraph::ShouldOperationContinue() { return S_OK; }

// Puts each filter after the ones it feeds. For a source, a grabber and a renderer in a row the
// levels are 2, 1 and 0, which gives renderer, grabber, source. A filter feeding two branches of
// levels 0 and 2 gets 3, from the deeper one. The caller holds m_lock.
std::vector<CComPtr<IBaseFilter>> CFilterGraph::DownstreamFirst() {
    // Level 0: nothing connected downstream; else one more than the deepest filter below.
    std::map<IBaseFilter*, int> levels;
    std::function<int(IBaseFilter*, int)> level = [&](IBaseFilter* filter, int depth) -> int {
        auto found = levels.find(filter);
        if (found != levels.end()) return found->second;
        // Without a loop, a path meets each of the graph's filters at most once and its depth
        // stays below their number. Returning 0 beyond that ends the recursion.
        if (depth > static_cast<int>(m_filters.size())) return 0;  // a cycle: give up on ordering it
        int result = 0;
        ForEachPin(filter, [&](IPin* pin) {
            PIN_DIRECTION direction;
            CComPtr<IPin> other;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
                SUCCEEDED(pin->ConnectedTo(&other)) && other) {
                CComPtr<IBaseFilter> below = OwnerOf(other);
                if (below) result = std::max(result, 1 + level(below, depth + 1));
            }
            return true;
        });
        levels[filter] = result;
        return result;
    };
    std::vector<std::pair<int, CComPtr<IBaseFilter>>> ordered;
    for (auto& entry : m_filters) ordered.emplace_back(level(entry.filter, 0), entry.filter);
    // Stable, so filters on the same level keep the order in which they were added.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CComPtr<IBaseFilter>> result;
    for (auto& item : ordered) result.push_back(item.second);
    return result;
}

REFERENCE_TIME CFilterGraph::ClockTime() {
    REFERENCE_TIME now = 0;
    if (m_clock) m_clock->GetTime(&now);
    return now;
}

HRESULT CFilterGraph::Pause() {
    CAutoLock lock(&m_lock);
    if (m_state == State_Paused) return S_OK;
    // Counted only when leaving the stopped state: after a pause and a resume, renderers that have
    // already reported completion must not be waited for again.
    if (m_state == State_Stopped) {
        std::lock_guard events(m_eventLock);
        m_renderersLeft = 0;
        for (auto& entry : m_filters)
            if (IsRenderer(entry.filter)) ++m_renderersLeft;
    }
    // Stream time stops here until the next Run.
    const REFERENCE_TIME pausedAt = m_state == State_Running ? ClockTime() - m_start : 0;
    auto filters = DownstreamFirst();
    // Receivers are paused before the filters that feed them, so that they are ready when the
    // first sample arrives.
    for (auto& filter : filters) {
        HRESULT hr = filter->Pause();
        if (FAILED(hr)) {
            // A half-paused graph is not kept: one refusal stops every filter, also those not yet
            // reached, even if the graph was running before.
            for (auto& other : filters) other->Stop();
            m_state = State_Stopped;
            m_pausedAt = 0;
            return hr;
        }
    }
    m_pausedAt = pausedAt;
    m_state = State_Paused;
    return S_OK;
}

HRESULT CFilterGraph::Run() { return Run(0); }

// A start of 0 means now. In seconds: started at clock time 100 and paused at 105, m_pausedAt is
// 5; resumed at 130, the start becomes 125, so stream time goes on at 130 - 125 = 5. From stopped,
// m_pausedAt is 0 and the start is the clock's present time.
HRESULT CFilterGraph::Run(REFERENCE_TIME start) {
    CAutoLock lock(&m_lock);
    if (m_state == State_Running) return S_OK;
    const FILTER_STATE before = m_state;
    if (before == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // A live graph adds no latency: stream time goes on from where the pause left it
    // (0 after a stop), so the start is moved on by the time spent paused.
    if (start == 0) start = ClockTime() - m_pausedAt;
    auto filters = DownstreamFirst();
    for (size_t i = 0; i < filters.size(); ++i) {
        HRESULT hr = filters[i]->Run(start);
        if (FAILED(hr)) {
            // Back to the state the graph was in: from paused, the filters already running
            // (and the one that failed, in case it got part of the way) pause again; from
            // stopped, every filter stops.
            if (before == State_Stopped) {
                for (auto& filter : filters) filter->Stop();
                m_state = State_Stopped;
                m_pausedAt = 0;
            } else {
                for (size_t j = 0; j <= i; ++j) filters[j]->Pause();
            }
            return hr;
        }
    }
    // Set last, once every filter has accepted the start. The next Pause subtracts m_start from
    // the clock time to get the stream time.
    m_start = start;
    m_state = State_Running;
    return S_OK;
}

// Every filter is asked to stop even after one fails; the first failure is returned, and the graph
// counts as stopped either way. The paused position is dropped too, so the next Run begins at
// stream time 0.
HRESULT CFilterGraph::Stop() {
    CAutoLock lock(&m_lock);
    HRESULT result = S_OK;
    for (auto& filter : DownstreamFirst()) {
        HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    m_pausedAt = 0;
    return result;
}

HRESULT CFilterGraph::GetClassID(CLSID* classId) {
    if (classId == nullptr) return E_POINTER;
    *classId = CLSID_FilterGraph;
    return S_OK;
}

HRESULT CFilterGraph::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    *state = m_state;
    return S_OK;
}

// A null clock is accepted and passed on to the filters. The change is limited to the stopped
// state, because m_start and the stream times derived from it are readings of the old clock.
HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_clock = clock;
    for (auto& entry : m_filters) entry.filter->SetSyncSource(m_clock);
    return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    *clock = m_clock;
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

HRESULT CFilterGraph::GetState(LONG, OAFilterState* state) {
    if (state == nullptr) return E_POINTER;
    CAutoLock lock(&m_lock);
    *state = m_state;
    return S_OK;
}

HRESULT CFilterGraph::StopWhenReady() { return Stop(); }

HRESULT CFilterGraph::GetEventHandle(OAEVENT* handle) {
    if (handle == nullptr) return E_POINTER;
    *handle = reinterpret_cast<OAEVENT>(m_eventHandle);
    return S_OK;
}

// Takes the oldest event. A negative time waits without limit and 0 only polls. m_lock is not
// taken, so a waiting thread does not hold up a state change.
HRESULT CFilterGraph::GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) {
    if (eventCode == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::unique_lock guard(m_eventLock);
    auto ready = [this] { return !m_events.empty(); };
    if (milliseconds < 0) {
        m_eventArrived.wait(guard, ready);
    } else if (!m_eventArrived.wait_for(guard, std::chrono::milliseconds(milliseconds), ready)) {
        *eventCode = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    Event event = m_events.front();
    m_events.pop_front();
    // Done under m_eventLock, which QueueEvent also holds when it signals, so the reset cannot
    // wipe out the signal of an event queued at the same moment.
    if (m_events.empty()) ResetEvent(m_eventHandle);
    *eventCode = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(long milliseconds, long* eventCode) {
    if (eventCode == nullptr) return E_POINTER;
    // The deadline is fixed once, so events of other kinds do not prolong the wait: with 1000 ms
    // and such an event after 300, about 700 remain. Those other events are taken off the queue
    // and not put back.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        long remaining = -1;
        if (milliseconds >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Kept at 0 or above, because GetEvent reads a negative time as no limit.
            remaining = static_cast<long>(std::max<long long>(0, left.count()));
        }
        LONG_PTR p1 = 0, p2 = 0;
        long code = 0;
        HRESULT hr = GetEvent(&code, &p1, &p2, remaining);
        if (FAILED(hr)) {
            *eventCode = 0;
            return hr;
        }
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            *eventCode = code;
            return S_OK;
        }
    }
}

HRESULT CFilterGraph::CancelDefaultHandling(long) { return S_OK; }
HRESULT CFilterGraph::RestoreDefaultHandling(long) { return S_OK; }
// Events carry their parameters as plain values, with no copy or reference made when they are
// queued, so there is nothing to free.
HRESULT CFilterGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT CFilterGraph::SetNotifyWindow(OAHWND hwnd, long message, LONG_PTR instanceData) {
    std::lock_guard guard(m_eventLock);
    m_notifyWindow = reinterpret_cast<HWND>(hwnd);
    m_notifyMessage = static_cast<UINT>(message);
    m_notifyInstance = instanceData;
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyFlags(long noNotifyFlags) {
    if (noNotifyFlags != 0 && noNotifyFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard guard(m_eventLock);
    m_noNotifyFlags = noNotifyFlags;
    if (noNotifyFlags != 0) {
        // Switching notification off also discards the waiting events, and the reset keeps the
        // handle in step with the empty queue.
        m_events.clear();
        ResetEvent(m_eventHandle);
    }
    return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(long* noNotifyFlags) {
    if (noNotifyFlags == nullptr) return E_POINTER;
    std::lock_guard guard(m_eventLock);
    *noNotifyFlags = m_noNotifyFlags;
    return S_OK;
}

HRESULT CFilterGraph::Notify(long eventCode, LONG_PTR param1, LONG_PTR param2) {
    if (eventCode == EC_COMPLETE) {
        // One EC_COMPLETE for the graph, once every renderer has reached the end.
        std::lock_guard guard(m_eventLock);
        // With two renderers, the first report brings the count to 1 and goes no further; the
        // second brings it to 0 and lets the event through.
        if (--m_renderersLeft > 0) return S_OK;
        param2 = 0;
    }
    QueueEvent(eventCode, param1, param2);
    return S_OK;
}

void CFilterGraph::QueueEvent(long eventCode, LONG_PTR param1, LONG_PTR param2) {
    HWND window = nullptr;
    UINT message = 0;
    LONG_PTR instance = 0;
    {
        std::lock_guard guard(m_eventLock);
        if (m_noNotifyFlags != 0) return;
        m_events.push_back({eventCode, param1, param2});
        SetEvent(m_eventHandle);
        m_eventArrived.notify_all();
        // The window settings are copied together under the lock and used after it, so the message
        // is posted without holding m_eventLock.
        window = m_notifyWindow;
        message = m_notifyMessage;
        instance = m_notifyInstance;
    }
    if (window != nullptr) PostMessageW(window, message, 0, instance);
}
