/*
 * Buffers camera frames between the capture graph, which delivers them through BufferCB, and the
 * encoder, which collects them with TakeFrame. Open finds the device, builds the graph, takes the
 * picture format from the connected media type and only then runs it. Both sides share a short
 * queue under m_lock. Close undoes Open and also cleans up after its failures.
 */
#include "outside/liveencoder/CameraSource.h"

#include <cstdlib>

#include "jovixcam/grab/VideoDeviceByName.h"
#include "platform/kernel/Text.h"

CCameraSource::~CCameraSource() { Close(); }

HRESULT CCameraSource::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        // No AddRef is needed: the counts are constant and the owner decides the lifetime.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CCameraSource::BufferCB(double sampleTime, BYTE* buffer, long length) {
    if (buffer == nullptr || length <= 0) return S_OK;
    std::lock_guard guard(m_lock);
    // With 8 frames waiting, a ninth pushes out the oldest, so delay and memory stay bounded.
    if (m_frames.size() >= kMaxFrames) {
        m_frames.pop_front();
        ++m_dropped;
    }
    // Copied, because the graph may reuse its buffer once this call returns.
    m_frames.push_back(Frame{sampleTime, std::vector<BYTE>(buffer, buffer + length)});
    return S_OK;
}

bool CCameraSource::TakeFrame(std::vector<BYTE>& frame, double& sampleTime) {
    std::lock_guard guard(m_lock);
    if (m_frames.empty()) return false;
    frame = std::move(m_frames.front().pixels);
    sampleTime = m_frames.front().time;
    m_frames.pop_front();
    return true;
}

long long CCameraSource::Dropped() {
    std::lock_guard guard(m_lock);
    return m_dropped;
}

bool CCameraSource::Open(const std::wstring& device, std::string& error) {
    if (FAILED(OpenVideoDeviceByName(device, &m_camera)) || !m_camera) {
        error = "the camera \"" + platform::WideToUtf8(device) + "\" cannot be opened";
        return false;
    }
    AM_MEDIA_TYPE connected{};
    if (FAILED(m_graph.Build(m_camera, this, connected, error))) {
        Close();
        return false;
    }
    const VIDEOINFOHEADER* info = VideoInfoOf(&connected);
    if (info != nullptr) {
        m_width = static_cast<int>(info->bmiHeader.biWidth);
        // A negative height marks a top-down picture, so the size takes the absolute value and the
        // sign goes to m_bottomUp.
        m_height = static_cast<int>(std::labs(info->bmiHeader.biHeight));
        m_bottomUp = info->bmiHeader.biHeight > 0;
        // Accepts 83333 to 10000000 units, about 120 down to 1 frame a second. 400000 (25 a
        // second) is kept; 0 becomes 333333.
        m_frameDuration = info->AvgTimePerFrame >= 10000000 / 120 && info->AvgTimePerFrame <= 10000000
                              ? info->AvgTimePerFrame
                              : 333333;
    }
    // Frees the format block that info points into, so every field has to be read before this.
    FreeMediaType(connected);
    if (info == nullptr || m_width <= 0 || m_height <= 0 || (m_width % 2) != 0 || (m_height % 2) != 0) {
        error = "the camera does not connect";
        Close();
        return false;
    }
    if (FAILED(m_graph.Run())) {
        error = "the camera does not run";
        Close();
        return false;
    }
    return true;
}

void CCameraSource::Close() {
    // The graph goes before m_lock is taken, so a BufferCB call still under way can get the lock
    // and finish. The drop count is kept.
    m_graph.Release();
    m_camera.Release();
    std::lock_guard guard(m_lock);
    m_frames.clear();
}
