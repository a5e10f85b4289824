/*
 * Connects a named capture device to a sample-grabber graph and passes each complete RGB24 frame
 * to the sink given at construction. Open raises the camera's frame rate, builds the graph,
 * records the agreed size and then starts delivery; BufferCB checks each buffer against that size.
 * Close undoes all of this, and serves the destructor, the start of Open and its failure paths
 * alike.
 */
#include "jovixcam/pipewire/CamReader.h"

#include "jovixcam/grab/VideoDeviceByName.h"
#include "platform/dshow/DShowErrors.h"

CCamReader::~CCamReader() { Close(); }

HRESULT CCamReader::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CCamReader::BufferCB(double sampleTime, BYTE* buffer, long length) {
    if (!m_delivering || buffer == nullptr || m_width < 1 || m_height < 1) return S_OK;
    // Rows are padded to 4 bytes: a width of 6 gives 18 bytes of pixels and (18 + 3) & ~3 = 20 per
    // row. A shorter buffer is dropped, so the sink can read every row.
    const long needed = ((m_width * 3 + 3) & ~3) * m_height;
    if (length < needed) return S_OK;
    m_sink(buffer, m_width, m_height, sampleTime);
    return S_OK;
}

HRESULT CCamReader::Open(const std::wstring& device, std::string& why) {
    Close();
    HRESULT hr = OpenVideoDeviceByName(device, &m_camera);
    if (FAILED(hr) || !m_camera) {
        why = hr == VFW_E_NOT_FOUND ? "no video input device of that name (is the virtual camera registered?)"
                                    : "the camera cannot be opened";
        Close();
        // A success code with no camera pointer still has to reach the caller as a failure.
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Every frame that the writer publishes passes: the shortest frame time the camera takes.
    m_camera->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&m_config));
    if (m_config) {
        AM_MEDIA_TYPE* type = nullptr;
        AM_MEDIA_TYPE* capsType = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        m_config->GetFormat(&m_formatBefore);
        if (SUCCEEDED(m_config->GetStreamCaps(0, &capsType, reinterpret_cast<BYTE*>(&caps))) &&
            SUCCEEDED(m_config->GetFormat(&type)) && type != nullptr && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = caps.MinFrameInterval;
            m_config->SetFormat(type);
        }
        if (type != nullptr) DeleteMediaType(type);
        if (capsType != nullptr) DeleteMediaType(capsType);
    }
    AM_MEDIA_TYPE connected{};
    hr = m_graph.Build(m_camera, this, connected, why);
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    const VIDEOINFOHEADER* info = VideoInfoOf(&connected);
    if (info == nullptr) {
        why = "the camera does not connect";
        // `connected` lives on the stack, so its contents alone are freed, whereas DeleteMediaType
        // above also frees the structure.
        FreeMediaType(connected);
        Close();
        return E_FAIL;
    }
    // The size must be read before FreeMediaType, since `info` points into `connected`. A top-down
    // picture has a negative height, hence the absolute value.
    m_width = static_cast<int>(std::labs(info->bmiHeader.biWidth));
    m_height = static_cast<int>(std::labs(info->bmiHeader.biHeight));
    FreeMediaType(connected);
    m_delivering = true;
    if (FAILED(m_graph.Run())) {
        why = "the graph does not run";
        Close();
        return E_FAIL;
    }
    m_open = true;
    return S_OK;
}

bool CCamReader::SourceSize(int& width, int& height) {
    if (!m_config) return false;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(m_config->GetFormat(&type)) || type == nullptr) return false;
    const VIDEOINFOHEADER* info = VideoInfoOf(type);
    if (info != nullptr) {
        width = static_cast<int>(std::labs(info->bmiHeader.biWidth));
        height = static_cast<int>(std::labs(info->bmiHeader.biHeight));
    }
    DeleteMediaType(type);
    return info != nullptr;
}

void CCamReader::Close() {
    m_delivering = false;
    m_open = false;
    m_graph.Stop();
    // The frame time it had is given back, since the camera keeps the last one for the next program.
    if (m_config && m_formatBefore != nullptr) m_config->SetFormat(m_formatBefore);
    if (m_formatBefore != nullptr) DeleteMediaType(m_formatBefore);
    // With the pointer cleared, a second Close neither restores nor frees the format again.
    m_formatBefore = nullptr;
    m_graph.Release();
    m_config.Release();
    m_camera.Release();
    m_width = m_height = 0;
}
