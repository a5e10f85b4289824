// CCameraSession: the camera the main program shows and publishes. It owns the list of video
// input devices (the program's own camera left out), the capture graph that runs the chosen
// device, and the two indexes into the list: the device the user chose (the "camera"
// setting) and the one the graph was built for. The application object owns the one
// session; the main window opens, starts and reopens it. Used on the UI thread only.
#pragma once

#include <memory>

#include "platform/kernel/HResult.h"
#include "platform/user/WinDef.h"

class CCaptureGraph;
class CComponentsCheck;
class CDeviceList;

class CCameraSession {
public:
    CCameraSession();
    ~CCameraSession();
    CCameraSession(const CCameraSession&) = delete;
    CCameraSession& operator=(const CCameraSession&) = delete;

    // Lists the devices and takes the stored choice, moved to the first device when the
    // stored one is past the end of the list. False when the devices cannot be listed.
    bool Open(const CComponentsCheck* components);
    // Takes the choice stored meanwhile (by the properties dialog). When it differs from the
    // graph's device, the list and the graph are made anew and the answer is true: the
    // caller starts the camera when CanStart says so.
    bool Reopen(const CComponentsCheck* components);
    // Whether a device is chosen and the list has any.
    bool CanStart() const;
    // Makes the graph, owned by `owner`, unless there is one (S_FALSE).
    HRESULT MakeGraph(const CComponentsCheck* components, HWND owner);
    // Makes the graph when there is none, stores the choice, adds the chosen device as the
    // source, builds the preview chain and runs it. `busy` is set when the device is there but
    // its chain cannot be built (another program holds it). S_FALSE: the graph already ran.
    HRESULT Start(const CComponentsCheck* components, HWND owner, bool& busy);
    // The graph, then the list, let go.
    void Close();

    CDeviceList* Devices() const { return m_devices.get(); }
    CCaptureGraph* Graph() const { return m_graph.get(); }
    int ChosenIndex() const { return m_chosen; }
    int GraphIndex() const { return m_graphIndex; }

private:
    bool ListDevices(const CComponentsCheck* components);

    std::unique_ptr<CDeviceList> m_devices;
    std::unique_ptr<CCaptureGraph> m_graph;
    int m_chosen = -1;
    int m_graphIndex = -1;
};
