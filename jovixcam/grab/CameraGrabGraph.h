// CCameraGrabGraph: the graph in which a program reads a camera picture by picture, as the
// readers of the virtual camera do: the camera's capture pin into a sample grabber that
// takes RGB24 and calls back for every buffer, then a null renderer. Build makes and
// connects it, Run runs it; Stop stops it and ends the callbacks; Release takes the camera
// out of the graph (the camera keeps a graph it is in alive) and lets everything go.
#pragma once

#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/GrabberInterfaces.h"

class CCameraGrabGraph {
public:
    CCameraGrabGraph() = default;
    ~CCameraGrabGraph() { Release(); }
    CCameraGrabGraph(const CCameraGrabGraph&) = delete;
    CCameraGrabGraph& operator=(const CCameraGrabGraph&) = delete;

    // Puts `camera` into a new graph, its capture pin through a sample grabber (RGB24, the
    // buffer handed to `callback`) into a null renderer. On S_OK `connected` holds the
    // grabber's connected media type (the caller frees it with FreeMediaType); otherwise
    // the failure, with `why` told, and the graph is released.
    HRESULT Build(IBaseFilter* camera, ISampleGrabberCB* callback, AM_MEDIA_TYPE& connected, std::string& why);
    HRESULT Run();
    // Stops the graph and the grabber's callbacks.
    void Stop();
    void Release();

private:
    CComPtr<IBaseFilter> m_camera;
    CComPtr<IGraphBuilder> m_graph;
    CComPtr<ISampleGrabber> m_grabber;
    CComPtr<IMediaControl> m_control;
};
