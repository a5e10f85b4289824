// CBaseInputPin: an input pin that takes samples through IMemInputPin. Receive refuses
// samples while the filter is stopped, while flushing and after a run-time error.
#pragma once

#include "platform/dshow/BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const wchar_t* pinName);
    ~CBaseInputPin() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return CBasePin::QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return CBasePin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CBasePin::Release(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // S_OK when samples may flow; the failure or S_FALSE (flushing) otherwise.
    virtual HRESULT CheckStreaming();
    BOOL IsFlushing() const { return m_bFlushing; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }

protected:
    CComPtr<IMemAllocator> m_pAllocator;
    BOOL m_bFlushing = FALSE;
    BOOL m_bReadOnly = FALSE;
};

// CRenderedInputPin: the input pin of a filter that renders its stream (no output); its
// end of stream becomes EC_COMPLETE for the graph once the filter runs.
class CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                      const wchar_t* pinName);

    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT Active() override;
    HRESULT Run(REFERENCE_TIME start) override;

private:
    void DoCompleteHandling();
    bool m_atEndOfStream = false;
    bool m_completeNotified = false;
};
