// CCaptureGraph: one capture graph on the chosen camera: the filter graph with its capture
// graph builder, the camera as source with its stream configuration and optional device
// interfaces, the processing chain camera -> transform ("jvxXForm") -> renderer
// ("jvxDest"), running and stopping, and the camera's own dialogs. The graph's events go
// to the owner window as WM_GRAPH_NOTIFY. All calls come from the owner window's thread.
#pragma once

#include <memory>

#include "jovixserv/engine/capture/SampleGrabberCB.h"
#include "jovixserv/filters/jvxTransform/IjvxTransform.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/user/User.h"

class CComponentsCheck;

constexpr UINT WM_GRAPH_NOTIFY = WM_USER + 1;

// The program's own filters, made by the transform and renderer modules.
IBaseFilter* CreateTransformFilter();
IBaseFilter* CreateDestFilter();

// Disconnects and removes every filter downstream of `filter` (the filter's own graph when
// `graph` is null: E_FAIL when it has none).
HRESULT RemoveDownstream(IBaseFilter* filter, IFilterGraph* graph);

class CCaptureGraph {
public:
    // S_OK with a graph not yet made (InitGraph or AddVideoSource make it) in `out`;
    // E_POINTER when `instance`, `owner` or `out` is null, E_OUTOFMEMORY. `out` is null after
    // a failure.
    static HRESULT Create(const CComponentsCheck* instance, HWND owner, std::unique_ptr<CCaptureGraph>* out);
    ~CCaptureGraph();
    CCaptureGraph(const CCaptureGraph&) = delete;
    CCaptureGraph& operator=(const CCaptureGraph&) = delete;

    HRESULT InitGraph();
    HRESULT AddVideoSource(IMoniker* camera, IMoniker* audio);
    CComPtr<IBaseFilter> AddSourceFromMoniker(IMoniker* moniker, const char* fallbackName);
    HRESULT AddAudioSource(IMoniker* moniker);
    CComPtr<IBaseFilter> AddFilterByClsid(REFCLSID clsid, const wchar_t* name);
    HRESULT SetFormat(int width, int height, LONGLONG frameTime, const GUID* subtype);

    HRESULT BuildPreview();
    HRESULT TearDownPreview();
    HRESULT Run();
    BOOL IsRunning();
    HRESULT Stop();
    HRESULT Close();
    BOOL IsFaceFound();

    BOOL HasFormatDialog();
    BOOL HasSourceDialog();
    BOOL HasDisplayDialog();
    BOOL HasFilterPages();
    BOOL HasCapturePinPages();
    BOOL HasPreviewPinPages();
    BOOL HasTvTunerPages();
    BOOL HasCrossbarPages();
    BOOL HasSecondCrossbarPages();
    HRESULT ShowFormatDialog();
    HRESULT ShowSourceDialog();
    HRESULT ShowDisplayDialog();
    HRESULT ShowFilterPages();
    HRESULT ShowCapturePinPages();
    HRESULT ShowTvTunerPages();
    HRESULT ShowCrossbarPages();
    HRESULT ShowSecondCrossbarPages();

    CSampleGrabberCB& GrabberCallback() { return m_grabberCallback; }
    IGraphBuilder* Graph() const { return m_graph; }
    ICaptureGraphBuilder2* Builder() const { return m_builder; }
    IBaseFilter* Source() const { return m_source; }
    IAMStreamConfig* VideoStreamConfig() const { return m_videoConfig; }
    BOOL IsPreviewBuilt() const { return m_previewBuilt; }
    BOOL IsInterleaved() const { return m_interleaved; }

private:
    CCaptureGraph(const CComponentsCheck* instance, HWND owner) : m_instance(instance), m_owner(owner) {}

    // Finds an interface of the capture pin: interleaved first, then video.
    HRESULT FindCaptureInterface(REFIID iid, void** out);
    HRESULT ShowVfwDialog(int dialog);
    HRESULT ShowPropertyPages(IUnknown* object);
    BOOL HasPages(IUnknown* object);
    CComPtr<IAMCrossbar> FindCrossbar(IBaseFilter* below);

    const CComponentsCheck* m_instance;
    HWND m_owner;
    CComPtr<IBaseFilter> m_source;
    CComPtr<IBaseFilter> m_audioSource;
    CComPtr<IAMStreamConfig> m_videoConfig;
    CComPtr<IAMStreamConfig> m_audioConfig;
    CComPtr<IAMVideoCompression> m_compression;
    CComPtr<IAMVideoProcAmp> m_procAmp;
    CComPtr<IAMVfwCaptureDialogs> m_vfwDialogs;
    CComPtr<ICaptureGraphBuilder2> m_builder;
    CComPtr<IGraphBuilder> m_graph;
    CComPtr<IMediaEventEx> m_mediaEvent;
    CComPtr<IMediaControl> m_mediaControl;
    bool m_hasCrossbar = false;  // no crossbar router exists here; see AddVideoSource
    DWORD m_rotCookie = 0;
    BOOL m_separateAudio = FALSE;
    LONG m_crossbarInputs = 0;
    CComPtr<IBaseFilter> m_transform;
    CComPtr<IBaseFilter> m_renderer;
    CComPtr<IjvxTransform> m_transformInterface;
    BOOL m_interleaved = FALSE;
    BOOL m_previewBuilt = FALSE;
    CSampleGrabberCB m_grabberCallback;
};
