/*
 * Runs one worker per connected output pin and controls it by commands, each of which blocks the
 * caller until the worker replies. Active builds the queue, starts the thread, and sends CMD_INIT
 * and then CMD_RUN; the worker then loops through getting a buffer, filling it and delivering it.
 * Inactive sets the stop flag, decommits the allocator, ends the thread and only then drops the
 * queue. Because callers wait for replies, the worker must keep answering requests even when it
 * has nothing left to stream.
 */
#include "platform/dshow/SourceStream.h"

#include "platform/kernel/Thread.h"

CSource::CSource(const wchar_t* name, IUnknown* outer, CLSID clsid, HRESULT*)
    : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

CSource::~CSource() = default;

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
    return m_paStreams[static_cast<size_t>(n)].get();
}

void CSource::AddPin(CSourceStream* pin) {
    CAutoLock lock(&m_cStateLock);
    // The filter becomes the pin's owner, so a pin must be created with new and not deleted by its
    // creator.
    m_paStreams.emplace_back(pin);
}

CSourceStream::CSourceStream(const wchar_t* objectName, HRESULT* hr, CSource* filter, const wchar_t* pinName)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), hr, pinName), m_pFilter(filter) {
    filter->AddPin(this);
}

CSourceStream::~CSourceStream() {
    if (ThreadExists()) {
        m_stopRequested = true;
        CallWorker(CMD_EXIT);
        Close();
    }
}

bool CSourceStream::StopRequested() { return m_stopRequested.load(); }

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pLock);
    if (!IsConnected()) return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    hr = StartWorker();
    // The filter does not make a pin that failed to start inactive: undo what did start
    // here (the committed allocator, the queue, a worker that failed to initialise).
    if (FAILED(hr)) CSourceStream::Inactive();
    return hr;
}

HRESULT CSourceStream::StartWorker() {
    if (!m_pOutputQueue) {
        HRESULT queueResult = S_OK;
        // TRUE, FALSE selects the automatic mode: the queue gets its own thread only if the
        // connected pin says its Receive can block.
        m_pOutputQueue = std::make_unique<COutputQueue>(GetConnected(), &queueResult, TRUE, FALSE);
        if (FAILED(queueResult)) return queueResult;
    }
    // Cleared before the thread exists, so that the new worker does not see the previous run's
    // stop request.
    m_stopRequested = false;
    if (!Create()) return E_FAIL;
    // The reply carries the result of OnThreadCreate, so an initialisation failure becomes the
    // result of Active.
    HRESULT hr = static_cast<HRESULT>(CallWorker(CMD_INIT));
    if (FAILED(hr)) return hr;
    return static_cast<HRESULT>(CallWorker(CMD_RUN));
}

HRESULT CSourceStream::Inactive() {
    if (!IsConnected()) return S_OK;
    // Set before the decommit, so a FillBuffer that polls StopRequested can return and let the
    // worker reach the exit request.
    m_stopRequested = true;
    // Wake a worker that waits for a buffer, then end it.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        Close();
    }
    // The worker delivers through the queue, so the queue may go only after Close has waited for
    // the thread to end.
    m_pOutputQueue.reset();
    return hr;
}

HRESULT CSourceStream::Deliver(IMediaSample* sample) {
    if (!m_pOutputQueue) return CBaseOutputPin::Deliver(sample);
    sample->AddRef();  // the queue's reference
    return m_pOutputQueue->Receive(sample);
}

HRESULT CSourceStream::DeliverEndOfStream() {
    if (!m_pOutputQueue) return CBaseOutputPin::DeliverEndOfStream();
    m_pOutputQueue->EOS();
    return S_OK;
}

DWORD CSourceStream::ThreadProc() {
    if (GetRequest() != CMD_INIT) {
        Reply(static_cast<DWORD>(E_UNEXPECTED));
        return 1;
    }
    HRESULT hr = OnThreadCreate();
    Reply(static_cast<DWORD>(hr));
    if (FAILED(hr)) {
        OnThreadDestroy();
        // The thread stays for one more request after a failed start; without this reply the
        // CallWorker(CMD_EXIT) in Inactive would wait forever.
        GetRequest();  // the exit request of Active
        Reply(static_cast<DWORD>(S_OK));
        return 1;
    }
    for (;;) {
        DWORD command = GetRequest();
        // The reply precedes the run, so Active returns without waiting for the streaming loop.
        Reply(static_cast<DWORD>(S_OK));
        if (command == CMD_EXIT) break;
        if (command == CMD_RUN && DoBufferProcessingLoop() == CMD_EXIT) break;
    }
    OnThreadDestroy();
    return 0;
}

DWORD CSourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    DeliverNewSegment(0, MAX_TIME, 1.0);
    bool streaming = true;
    for (;;) {
        DWORD command = 0;
        // Requests are looked at between samples, without blocking. Commands other than stop and
        // exit are acknowledged and change nothing here.
        if (CheckRequest(&command)) {
            Reply(static_cast<DWORD>(S_OK));
            if (command == CMD_EXIT || command == CMD_STOP) return command;
            continue;
        }
        // With nothing more to stream, the worker sleeps in GetRequest instead of spinning, and
        // remains there to answer the coming exit.
        if (!streaming || m_stopRequested) {
            command = GetRequest();
            Reply(static_cast<DWORD>(S_OK));
            if (command == CMD_EXIT || command == CMD_STOP) return command;
            continue;
        }
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            streaming = false;  // decommitted: the graph is stopping
            continue;
        }
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            if (hr != S_OK) {
                // Downstream refuses (stopping, flushing or failed, which it reports
                // itself): deliver no more until the graph stops.
                streaming = false;
            }
            continue;
        }
        sample->Release();
        // A FillBuffer cut short by a stop request is not the end of the stream, so neither the
        // error event nor end of stream is sent.
        if (!m_stopRequested) {
            if (FAILED(hr)) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            DeliverEndOfStream();
        }
        streaming = false;
    }
}
