// CFilterGraph: the filter graph manager. It holds the filters by name, connects pins
// (directly: it inserts no converters), renders a video pin to a new video renderer,
// runs, pauses and stops the filters (downstream ones first) on one clock, and queues the
// filters' events for IMediaEventEx, posting a message to the notify window for each.
//
// Stream time is the clock's time less the start time handed to the filters' Run. It
// stands still while the graph is paused: running again moves the start time on by the
// paused span. The clock is the system clock unless IMediaFilter::SetSyncSource gives
// another (tests give one they advance by hand).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/CritSec.h"

class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaFilter,
                     public IMediaEventEx,
                     public IMediaEventSink {
public:
    CFilterGraph(IUnknown* outer, HRESULT* hr);
    ~CFilterGraph() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IFilterGraph, IGraphBuilder
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override;
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;
    HRESULT STDMETHODCALLTYPE Connect(IPin* output, IPin* input) override;
    HRESULT STDMETHODCALLTYPE Render(IPin* output) override;
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) override;
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR file) override;
    HRESULT STDMETHODCALLTYPE Abort() override;
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override;

    // IMediaControl. A filter that fails to change state leaves the graph as it was: the
    // filters already changed go back, and the filter's failure is returned.
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG milliseconds, OAFilterState* state) override;
    HRESULT STDMETHODCALLTYPE StopWhenReady() override;

    // IMediaFilter (Stop and Pause as above). Run with 0 starts as IMediaControl::Run does;
    // another value is the start time to use. The clock changes only while stopped
    // (VFW_E_NOT_STOPPED otherwise); a null clock lets the filters go as fast as they can.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;

    // IMediaEvent, IMediaEventEx
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* handle) override;
    HRESULT STDMETHODCALLTYPE GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2,
                                       long milliseconds) override;
    HRESULT STDMETHODCALLTYPE WaitForCompletion(long milliseconds, long* eventCode) override;
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(long eventCode) override;
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(long eventCode) override;
    HRESULT STDMETHODCALLTYPE FreeEventParams(long eventCode, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, long message, LONG_PTR instanceData) override;
    HRESULT STDMETHODCALLTYPE SetNotifyFlags(long noNotifyFlags) override;
    HRESULT STDMETHODCALLTYPE GetNotifyFlags(long* noNotifyFlags) override;

    // IMediaEventSink
    HRESULT STDMETHODCALLTYPE Notify(long eventCode, LONG_PTR param1, LONG_PTR param2) override;

private:
    struct Entry {
        CComPtr<IBaseFilter> filter;
        std::wstring name;
    };
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // The filters, those nearest the renderers first.
    std::vector<CComPtr<IBaseFilter>> DownstreamFirst();
    bool Contains(IBaseFilter* filter) const;
    std::wstring UniqueName(LPCWSTR name) const;
    // The clock's time; 0 without a clock.
    REFERENCE_TIME ClockTime();
    void QueueEvent(long eventCode, LONG_PTR param1, LONG_PTR param2);

    // Guarded by m_lock: the structure and the state.
    CCritSec m_lock;
    std::vector<Entry> m_filters;
    FILTER_STATE m_state = State_Stopped;
    CComPtr<IReferenceClock> m_clock;
    REFERENCE_TIME m_start = 0;     // the start time of the current run
    REFERENCE_TIME m_pausedAt = 0;  // the stream time reached when the graph paused; 0 once stopped

    HANDLE m_eventHandle = nullptr;  // made by the constructor, constant after; set while events wait
    // Guarded by m_eventLock: the events and where they are told.
    std::mutex m_eventLock;
    std::condition_variable m_eventArrived;
    std::deque<Event> m_events;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
    long m_noNotifyFlags = 0;
    int m_renderersLeft = 0;  // renderers whose end of stream is still to come
};

constexpr long AM_MEDIAEVENT_NONOTIFY = 0x01;
