/*
 * Moves a filter between stopped, paused and running by calling its connected pins in turn, and
 * keeps the clock, start time and graph pointers that go with those states. Run goes through Pause
 * when the filter is stopped, so pins become active before they are told to run. Run still holds
 * the filter's lock when it calls Pause, so one thread must be able to take that lock twice.
 * m_State changes after the pins have been called, so a pin that reads it during such a call sees
 * the earlier state.
 */
#include "platform/dshow/BaseFilter.h"

#include <cwchar>
#include <new>

#include "platform/dshow/BasePin.h"
#include "platform/dshow/EnumPins.h"

namespace {

// Makes the connected pins of `filter` before `end` inactive, last first.
void InactivatePins(CBaseFilter& filter, int end) {
    // With `end` = 3 this visits pins 2, 1 and 0; the pin at `end`, whose own Active failed, is
    // left out.
    for (int i = end - 1; i >= 0; --i) {
        CBasePin* pin = filter.GetPin(i);
        if (pin != nullptr && pin->IsConnected()) pin->Inactive();
    }
}

}  // namespace

CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(name, outer, lock, clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer serves
    // all three.
    if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) || IsEqualIID(riid, IID_IPersist))
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* classId) {
    if (classId == nullptr) return E_POINTER;
    *classId = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                // Keeps the first failure and goes on, so that one failing pin does not leave the
                // later ones active.
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    // Reached after a pin failure too: the filter counts as stopped, and the result just reports
    // the failure.
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Coming from running, no pin is called and just the state changes.
    if (m_State == State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    // Stay stopped: a later Stop would not reach the pins already made
                    // active, so make them inactive again, last first.
                    InactivatePins(*this, i);
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    CAutoLock lock(m_pLock);
    // Stored before the state is looked at, so a Run on a running filter calls no pin but still
    // moves the start time that StreamTime subtracts.
    m_tStart = start;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                // m_State is still paused at this return, so a later Stop will still reach the
                // pins.
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout goes unused, because Stop, Pause and Run set the new state before they return.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(m_pLock);
    m_pClock = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *clock = m_pClock;
    // The caller owns this reference and must release it; with no clock set it receives null and
    // still S_OK.
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
    if (pins == nullptr) return E_POINTER;
    auto enumerator = MakeComObject<CEnumPins>(this);
    if (!enumerator) return E_OUTOFMEMORY;
    *pins = enumerator.Detach();
    return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* candidate = GetPin(i);
        if (candidate != nullptr && std::wcscmp(candidate->PinName(), id) == 0) {
            *pin = candidate;
            // A pin's AddRef counts on its filter, so the returned pin keeps the whole filter
            // alive until the caller releases it.
            candidate->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    // A longer name is cut to MAX_FILTER_NAME - 1 characters; wcsncpy adds no terminator in that
    // case, so the next line writes one.
    std::wcsncpy(info->achName, m_pName.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
    info->pGraph = m_pGraph;
    // The filter holds no reference on the graph itself, but the caller gets one here and must
    // release it.
    if (m_pGraph != nullptr) m_pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(m_pLock);
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph != nullptr) {
        // The graph outlives its filters' membership; keep no reference on its sink either.
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_pSink = sink;
            sink->Release();
        }
    }
    m_pName = name != nullptr ? name : L"";
    return S_OK;
}

// E_NOTIMPL is the answer of a filter without vendor information.
HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(long eventCode, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = m_pSink;
    if (sink == nullptr) return E_NOTIMPL;  // the answer of a filter in no graph
    if (eventCode == EC_COMPLETE || eventCode == EC_ERRORABORT) {
        // A zero second parameter is replaced by this filter's IBaseFilter pointer, which tells
        // the graph who sent the event.
        if (param2 == 0) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return sink->Notify(eventCode, param1, param2);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time) {
    if (!m_pClock) return VFW_E_NO_CLOCK;
    HRESULT hr = m_pClock->GetTime(&time);
    if (FAILED(hr)) return hr;
    // With a clock time of 5,000,000 and a start of 3,000,000 the stream time is 2,000,000; before
    // the start time it is negative.
    time -= m_tStart;
    return S_OK;
}

BOOL CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }
