/*
 * Passes samples, end-of-stream and new-segment marks through one FIFO that a worker thread
 * empties, or straight to Deliver when the constructor started no worker. m_lock guards the queue,
 * the flags and the recorded result, and is not held while the connected pin is called. A failed
 * delivery is recorded and makes Receive refuse later samples until EndFlush clears it.
 * Destruction ends the worker first, then releases the samples still waiting.
 */
#include "platform/dshow/OutputQueue.h"

COutputQueue::COutputQueue(IPin* inputPin, HRESULT* hr, BOOL automatic, BOOL queue, LONG, BOOL, LONG, DWORD)
    : m_pin(inputPin) {
    if (inputPin == nullptr || FAILED(inputPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_input)))) {
        if (hr != nullptr) *hr = E_NOINTERFACE;
        return;
    }
    bool threaded = automatic ? m_input->ReceiveCanBlock() == S_OK : queue != FALSE;
    if (threaded) m_thread = std::thread([this] { ThreadMain(); });
}

COutputQueue::~COutputQueue() {
    {
        // m_exit changes under the lock so that the worker cannot miss the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard guard(m_lock);
        m_exit = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    DropPending();
}

void COutputQueue::DropPending() {
    // The items are swapped out under the lock and released after it, so code run by a final
    // Release does not run with m_lock held.
    std::deque<Item> items;
    {
        std::lock_guard guard(m_lock);
        items.swap(m_items);
    }
    for (auto& item : items)
        if (item.sample != nullptr) item.sample->Release();
}

void COutputQueue::Deliver(Item& item) {
    HRESULT hr = S_OK;
    switch (item.kind) {
        case Kind::Sample:
            hr = m_input->Receive(item.sample);
            // The queue's reference ends here whether or not the pin accepted the sample.
            item.sample->Release();
            break;
        case Kind::Eos:
            hr = m_pin->EndOfStream();
            break;
        case Kind::NewSegment:
            hr = m_pin->NewSegment(item.start, item.stop, item.rate);
            break;
    }
    // Only failures are stored; a later success does not overwrite one.
    if (FAILED(hr)) {
        std::lock_guard guard(m_lock);
        m_lastResult = hr;
    }
}

void COutputQueue::ThreadMain() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_exit || !m_items.empty(); });
        // Exit is tested before the queue, so items still waiting are not delivered.
        if (m_exit) return;
        Item item = m_items.front();
        m_items.pop_front();
        // Deliver takes m_lock itself after a failure, and the mutex is not recursive. Unlocking
        // also lets callers queue more while the pin blocks.
        guard.unlock();
        Deliver(item);
        guard.lock();
    }
}

HRESULT COutputQueue::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    if (!m_input) {
        sample->Release();
        return E_UNEXPECTED;
    }
    Item item{Kind::Sample, sample, 0, 0, 0};
    {
        std::unique_lock guard(m_lock);
        if (m_flushing || FAILED(m_lastResult)) {
            const HRESULT refused = m_flushing ? S_FALSE : m_lastResult;
            guard.unlock();
            sample->Release();
            return refused;
        }
        if (m_thread.joinable()) {
            m_items.push_back(item);
            // Told after the lock is let go: the delivering thread, woken, would otherwise
            // wait for it at once (a second sleep and wake-up for every sample).
            guard.unlock();
            m_changed.notify_all();
            return S_OK;
        }
    }
    Deliver(item);
    return LastResult();
}

void COutputQueue::EOS() {
    if (!m_input) return;
    Item item{Kind::Eos, nullptr, 0, 0, 0};
    {
        std::lock_guard guard(m_lock);
        if (m_flushing) return;
        if (m_thread.joinable()) {
            m_items.push_back(item);
            m_changed.notify_all();
            return;
        }
    }
    Deliver(item);
}

void COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!m_input) return;
    Item item{Kind::NewSegment, nullptr, start, stop, rate};
    {
        std::lock_guard guard(m_lock);
        if (m_thread.joinable()) {
            m_items.push_back(item);
            m_changed.notify_all();
            return;
        }
    }
    Deliver(item);
}

void COutputQueue::BeginFlush() {
    {
        std::lock_guard guard(m_lock);
        m_flushing = true;
    }
    // The flag must be set first: Receive tests it under the same lock as its push, so no sample
    // can slip in behind this drop.
    DropPending();
    if (m_pin) m_pin->BeginFlush();
}

void COutputQueue::EndFlush() {
    // The pin leaves its flush before Receive accepts samples again.
    if (m_pin) m_pin->EndFlush();
    std::lock_guard guard(m_lock);
    m_flushing = false;
    m_lastResult = S_OK;
}
