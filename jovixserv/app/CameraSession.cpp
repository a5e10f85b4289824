/*
 * Turns the stored camera setting into a running capture graph. Open lists the devices and settles
 * the choice, Start builds and runs a graph for it, and Reopen compares the setting with the index
 * last used and drops both list and graph when they differ. The indexes count positions in the
 * list after the program's own camera is removed, so they fit only lists made by ListDevices.
 */
#include "jovixserv/app/CameraSession.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "jovixserv/app/OwnCamera.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/DeviceList.h"

namespace {

// The stored choice: a device index (-1: none); nothing when no choice is stored at all.
std::optional<int> StoredChoice() {
    const std::string camera = RegGetString(kCameraValue);
    if (camera.empty()) return std::nullopt;
    // Text that is no number reads as 0, the first device.
    return std::atoi(camera.c_str());
}

}  // namespace

CCameraSession::CCameraSession() = default;

CCameraSession::~CCameraSession() { Close(); }

bool CCameraSession::ListDevices(const CComponentsCheck* components) {
    std::unique_ptr<CDeviceList> devices;
    if (FAILED(CDeviceList::Create(components, &devices)) ||
        FAILED(devices->Enumerate(CLSID_VideoInputDeviceCategory)))
        return false;
    RemoveOwnCamera(*devices);
    // Replaced only after everything succeeded, so a failed listing leaves the previous list in
    // place.
    m_devices = std::move(devices);
    return true;
}

bool CCameraSession::Open(const CComponentsCheck* components) {
    m_chosen = m_graphIndex = -1;
    if (!ListDevices(components)) return false;
    m_chosen = m_graphIndex = StoredChoice().value_or(-1);
    // A stored 3 with two devices becomes 0. With an empty list the index stays, and CanStart
    // refuses because of the count.
    if (m_chosen >= m_devices->GetCount() && m_devices->GetCount() > 0) m_chosen = m_graphIndex = 0;
    return true;
}

bool CCameraSession::Reopen(const CComponentsCheck* components) {
    if (const auto stored = StoredChoice()) m_chosen = *stored;
    if (m_chosen == m_graphIndex) return false;
    // Set before the listing, so the next Reopen with the same choice answers false even if this
    // listing fails.
    m_graphIndex = m_chosen;
    Close();
    return ListDevices(components);
}

bool CCameraSession::CanStart() const { return m_chosen >= 0 && m_devices && m_devices->GetCount() > 0; }

HRESULT CCameraSession::MakeGraph(const CComponentsCheck* components, HWND owner) {
    if (m_graph) return S_FALSE;
    return CCaptureGraph::Create(components, owner, &m_graph);
}

HRESULT CCameraSession::Start(const CComponentsCheck* components, HWND owner, bool& busy) {
    busy = false;
    const HRESULT made = MakeGraph(components, owner);
    // S_FALSE leaves here as well: only a graph made by this very call gets a source and is run.
    if (made != S_OK) return made;
    if (m_chosen < 0) return E_FAIL;
    RegSetString(kCameraValue, std::to_string(m_chosen).c_str());
    const CDeviceList::Entry* entry = m_devices ? m_devices->GetAt(m_chosen) : nullptr;
    RETURN_IF_FAILED(m_graph->AddVideoSource(entry != nullptr ? entry->moniker.p : nullptr, nullptr));
    const HRESULT built = TRACE_POINT().Check(m_graph->BuildPreview());
    if (FAILED(built)) {
        busy = true;
        return built;
    }
    RETURN_IF_FAILED(m_graph->Run());
    return S_OK;
}

void CCameraSession::Close() {
    m_devices.reset();
    m_graph.reset();
}
