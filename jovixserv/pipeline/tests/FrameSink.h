// A renderer that keeps the frames it gets, with their start times, for the pipeline tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/tests/TestFilters.h"

class CFrameSink : public CBaseRenderer {
public:
    struct Frame {
        REFERENCE_TIME start = -1;
        std::vector<BYTE> bytes;
    };

    CFrameSink() : CBaseRenderer(GUID_NULL, L"Frame sink", nullptr, nullptr) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
        return testing_support::IsRgb24Video(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The frame's bytes are copied before the lock is taken, so a waiting test holds up the stream
    // as little as possible.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        Frame frame;
        REFERENCE_TIME end = 0;
        // Any result but S_OK, even another success code, counts as no time and puts back the -1
        // that GetTime may have overwritten.
        if (sample->GetTime(&frame.start, &end) != S_OK) frame.start = -1;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (data != nullptr) frame.bytes.assign(data, data + sample->GetActualDataLength());
        std::lock_guard guard(m_lock);
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
        return S_OK;
    }
    // Waits up to `timeout` until `count` frames have come.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(m_lock);
        // The condition is tested before the first wait, so frames that came earlier count; false
        // means the time ran out.
        return m_changed.wait_for(guard, timeout, [&] { return m_frames.size() >= count; });
    }
    std::vector<Frame> Frames() {
        std::lock_guard guard(m_lock);
        // Hands out a copy, which the caller can walk through while more frames arrive.
        return m_frames;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
};
