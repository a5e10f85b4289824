// CFrameCollector: the sample grabber's callback of dovivcam-grab. It keeps a copy of the
// first frames that arrive, up to the count asked for, and wakes the waiting thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dshow/GrabberInterfaces.h"

class CFrameCollector final : public ISampleGrabberCB {
public:
    explicit CFrameCollector(size_t wanted) : m_wanted(wanted) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // Lives on the stack of its owner, which outlives the graph.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, long length) override;

    // Waits up to `milliseconds` for all frames; true when they are in.
    bool WaitAll(unsigned milliseconds);
    std::vector<std::vector<BYTE>> Take();

private:
    const size_t m_wanted;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<BYTE>> m_frames;  // guarded by m_lock
};
