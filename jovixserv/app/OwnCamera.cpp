/*
 * Converts the virtual camera's class id to its text form and has the device list remove the entry
 * by that text, freeing it afterwards.
 */
#include "jovixserv/app/OwnCamera.h"

#include "jovixcam/DovivCamGuids.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "platform/com/GuidText.h"
#include "platform/com/TaskMem.h"

HRESULT RemoveOwnCamera(CDeviceList& devices) {
    LPOLESTR clsid = nullptr;
    HRESULT hr = StringFromCLSID(CLSID_DovivCam, &clsid);
    if (FAILED(hr) || clsid == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    hr = devices.RemoveByDisplayName(clsid);
    CoTaskMemFree(clsid);
    return hr;
}
