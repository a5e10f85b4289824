// CSource and CSourceStream: a source filter whose output pins each run a worker thread
// that fills samples (FillBuffer) and delivers them through an output queue.
//
// The worker runs while the filter is paused or running: Active starts it, Inactive
// decommits the allocator (so a worker waiting for a buffer wakes up) and ends it. An
// Active that fails leaves nothing started behind.
#pragma once

#include <memory>
#include <vector>

#include "platform/dshow/AMThread.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/OutputQueue.h"

class CSource;

class CSourceStream : public CBaseOutputPin, public CAMThread {
public:
    CSourceStream(const wchar_t* objectName, HRESULT* hr, CSource* filter, const wchar_t* pinName);
    ~CSourceStream() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT DeliverEndOfStream() override;

    // Fills one sample; S_FALSE ends the stream (end of stream is sent), a failure ends it
    // with EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // Hooks on the worker thread.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    // Whether the worker was asked to stop; a FillBuffer that waits should poll it.
    bool StopRequested();

protected:
    enum Command : DWORD { CMD_INIT, CMD_RUN, CMD_STOP, CMD_EXIT };
    DWORD ThreadProc() override;
    // The output queue and the worker, which is initialised and told to run.
    HRESULT StartWorker();
    // Runs until a stop or exit request; returns it.
    DWORD DoBufferProcessingLoop();

    CSource* m_pFilter;  // set by the constructor, constant after
    // Made before the worker starts and dropped after it has ended (under the filter's
    // state lock, in Active and Inactive); the worker uses it in between.
    std::unique_ptr<COutputQueue> m_pOutputQueue;
    std::atomic<bool> m_stopRequested{false};  // atomic
};

class CSource : public CBaseFilter {
public:
    CSource(const wchar_t* name, IUnknown* outer, CLSID clsid, HRESULT* hr);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    // The stream pins register themselves here when they are made.
    void AddPin(CSourceStream* pin);
    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    CCritSec m_cStateLock;
    std::vector<std::unique_ptr<CSourceStream>> m_paStreams;  // guarded by m_cStateLock
};
