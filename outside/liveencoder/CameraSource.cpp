#include "outside/liveencoder/CameraSource.h"

#include <cstdlib>

#include "jovixcam/grab/VideoDeviceByName.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/kernel/Text.h"

CCameraSource::~CCameraSource() { Close(); }

HRESULT CCameraSource::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CCameraSource::BufferCB(double sampleTime, BYTE* buffer, long length) {
    if (buffer == nullptr || length <= 0) return S_OK;
    std::lock_guard guard(m_lock);
    if (m_frames.size() >= kMaxFrames) {
        m_frames.pop_front();
        ++m_dropped;
    }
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
    CComPtr<ICaptureGraphBuilder2> builder;
    CComPtr<IBaseFilter> grabberFilter, sink;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
    DShowCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, IID_ICaptureGraphBuilder2,
                        reinterpret_cast<void**>(&builder));
    DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabberFilter));
    DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
    if (!m_graph || !builder || !grabberFilter || !sink ||
        FAILED(grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_grabber)))) {
        error = "the media graph cannot be made";
        Close();
        return false;
    }
    CMediaType wanted;
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    m_grabber->SetMediaType(&wanted);
    m_grabber->SetCallback(this, 1);
    builder->SetFiltergraph(m_graph);
    m_graph->AddFilter(m_camera, L"Camera");
    m_graph->AddFilter(grabberFilter, L"SampleGrabber");
    m_graph->AddFilter(sink, L"Null renderer");
    HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_camera, grabberFilter, sink);
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(hr)) hr = m_grabber->GetConnectedMediaType(&connected);
    const VIDEOINFOHEADER* info = SUCCEEDED(hr) ? VideoInfoOf(&connected) : nullptr;
    if (info != nullptr) {
        m_width = static_cast<int>(info->bmiHeader.biWidth);
        m_height = static_cast<int>(std::labs(info->bmiHeader.biHeight));
        m_bottomUp = info->bmiHeader.biHeight > 0;
        m_frameDuration = info->AvgTimePerFrame >= 10000000 / 120 && info->AvgTimePerFrame <= 10000000
                              ? info->AvgTimePerFrame
                              : 333333;
    }
    FreeMediaType(connected);
    if (info == nullptr || m_width <= 0 || m_height <= 0 || (m_width % 2) != 0 || (m_height % 2) != 0) {
        error = "the camera does not connect";
        Close();
        return false;
    }
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    if (!m_control || FAILED(m_control->Run())) {
        error = "the camera does not run";
        Close();
        return false;
    }
    return true;
}

void CCameraSource::Close() {
    if (m_control) m_control->Stop();
    if (m_grabber) m_grabber->SetCallback(nullptr, 1);
    // The camera keeps its graph alive until it leaves it.
    if (m_graph && m_camera) m_graph->RemoveFilter(m_camera);
    m_control.Release();
    m_grabber.Release();
    m_camera.Release();
    m_graph.Release();
    std::lock_guard guard(m_lock);
    m_frames.clear();
}
