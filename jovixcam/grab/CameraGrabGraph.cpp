/*
 * Builds a capture graph that leads a camera's video through a sample grabber into a null
 * renderer, so frames reach the caller's callback as RGB24 and are shown nowhere. Build must
 * succeed before Run; Stop also detaches the callback, so grabbing again takes a new Build.
 */
#include "jovixcam/grab/CameraGrabGraph.h"

#include "platform/dshow/DShowGuids.h"

HRESULT CCameraGrabGraph::Build(IBaseFilter* camera, ISampleGrabberCB* callback, AM_MEDIA_TYPE& connected,
                                std::string& why) {
    // Makes a repeated Build start from nothing, with the earlier camera out of its old graph.
    Release();
    connected = AM_MEDIA_TYPE{};
    if (camera == nullptr) {
        why = "no camera";
        return E_POINTER;
    }
    m_camera = camera;
    CComPtr<ICaptureGraphBuilder2> builder;
    CComPtr<IBaseFilter> grabberFilter, sink;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
    DShowCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, IID_ICaptureGraphBuilder2,
                        reinterpret_cast<void**>(&builder));
    DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabberFilter));
    DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
    // The creation results are judged here together: a failed one leaves its pointer null.
    if (!m_graph || !builder || !grabberFilter || !sink ||
        FAILED(grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_grabber)))) {
        why = "the media graph cannot be made";
        Release();
        return E_FAIL;
    }
    CMediaType wanted;
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    // Set before rendering, so that the graph builder inserts whatever decoder or converter is
    // needed to reach RGB24.
    m_grabber->SetMediaType(&wanted);
    // 1 selects BufferCB, which gets a copy of the frame data; 0 would select SampleCB.
    m_grabber->SetCallback(callback, 1);
    builder->SetFiltergraph(m_graph);
    m_graph->AddFilter(m_camera, L"Camera");
    m_graph->AddFilter(grabberFilter, L"SampleGrabber");
    m_graph->AddFilter(sink, L"Null renderer");
    HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_camera, grabberFilter, sink);
    // On success the format block in `connected` belongs to the caller, who frees it.
    if (SUCCEEDED(hr)) hr = m_grabber->GetConnectedMediaType(&connected);
    if (FAILED(hr)) {
        why = "the camera does not connect";
        FreeMediaType(connected);
        Release();
        return hr;
    }
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    return S_OK;
}

HRESULT CCameraGrabGraph::Run() { return m_control ? m_control->Run() : E_UNEXPECTED; }

void CCameraGrabGraph::Stop() {
    if (m_control) m_control->Stop();
    if (m_grabber) m_grabber->SetCallback(nullptr, 1);
}

void CCameraGrabGraph::Release() {
    Stop();
    // The camera keeps its graph registered (and so alive) until it leaves it.
    if (m_graph && m_camera) m_graph->RemoveFilter(m_camera);
    // The camera goes last, as RemoveFilter above still needs both it and the graph.
    m_control.Release();
    m_grabber.Release();
    m_graph.Release();
    m_camera.Release();
}
