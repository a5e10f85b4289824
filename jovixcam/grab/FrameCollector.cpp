/*
 * Passes frames from the thread that delivers them to the one that waits: BufferCB copies under
 * m_lock, WaitAll sleeps until the count is reached, and Take moves the frames out.
 */
#include "jovixcam/grab/FrameCollector.h"

#include <chrono>

#include "platform/dshow/DShowGuids.h"

HRESULT CFrameCollector::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CFrameCollector::BufferCB(double, BYTE* buffer, long length) {
    if (buffer == nullptr || length <= 0) return S_OK;
    std::lock_guard guard(m_lock);
    // Later buffers are dropped: with 3 wanted, the fourth call copies nothing.
    if (m_frames.size() < m_wanted) {
        m_frames.emplace_back(buffer, buffer + length);
        m_changed.notify_all();
    }
    return S_OK;
}

bool CFrameCollector::WaitAll(unsigned milliseconds) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return m_frames.size() >= m_wanted; });
}

std::vector<std::vector<BYTE>> CFrameCollector::Take() {
    std::lock_guard guard(m_lock);
    // This leaves m_frames empty, so a buffer arriving afterwards would be collected again.
    return std::move(m_frames);
}
