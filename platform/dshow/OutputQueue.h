// COutputQueue: delivers an output pin's samples and stream notifications to the connected
// input pin, on a thread of its own when the input pin may block (or always), else
// directly on the caller's thread. Order is kept.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"

constexpr LONG DEFAULTCACHE = 10;

class COutputQueue {
public:
    // `automatic`: use a thread only when the input pin's ReceiveCanBlock answers S_OK;
    // otherwise `queue` decides. Batching is not needed by anyone and is ignored.
    COutputQueue(IPin* inputPin, HRESULT* hr, BOOL automatic = TRUE, BOOL queue = TRUE, LONG batchSize = 1,
                 BOOL batchExact = FALSE, LONG listSize = DEFAULTCACHE, DWORD priority = 0);
    ~COutputQueue();
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    // Takes over the caller's reference on `sample`.
    HRESULT Receive(IMediaSample* sample);
    void EOS();
    void BeginFlush();
    void EndFlush();
    void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Whether a thread delivers.
    bool IsQueued() const { return m_thread.joinable(); }
    // The last delivery's result (a failure stops further deliveries until EndFlush).
    HRESULT LastResult() const {
        std::lock_guard guard(m_lock);
        return m_lastResult;
    }

private:
    enum class Kind { Sample, Eos, NewSegment };
    struct Item {
        Kind kind;
        IMediaSample* sample;
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
        double rate;
    };
    void ThreadMain();
    void Deliver(Item& item);
    void DropPending();

    CComPtr<IPin> m_pin;
    CComPtr<IMemInputPin> m_input;
    std::thread m_thread;  // started by the constructor, joined by the destructor
    // Every field from here on is guarded by m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    bool m_exit = false;
    bool m_flushing = false;
    HRESULT m_lastResult = S_OK;
};
