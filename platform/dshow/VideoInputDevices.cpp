/*
 * Builds the device list afresh on each call by appending several sources to one vector. Every
 * entry carries a callback that makes its filter, so listing creates no filter itself. The state
 * kept here is a map from cookie to device, which registering, revoking and the last step of
 * listing share under one mutex.
 */
#include "platform/dshow/VideoInputDevices.h"

#include <map>
#include <mutex>

#include "platform/com/Activation.h"
#include "platform/com/GuidText.h"
#include "platform/dshow/DShowCreate.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/V4l2Devices.h"

namespace platform {
namespace {

// A function-local static is built on first use, so a registration made during another file's
// static initialization finds it ready.
std::mutex& RegisteredLock() {
    static std::mutex lock;
    return lock;
}

std::map<DWORD, VideoInputDevice>& Registered() {
    static std::map<DWORD, VideoInputDevice> devices;
    return devices;
}

std::wstring GuidString(REFCLSID clsid) {
    // A GUID in text form takes 38 characters with its braces, plus the terminator, so 64 is
    // ample.
    wchar_t text[64] = {};
    StringFromGUID2(clsid, text, 64);
    return text;
}

}  // namespace

std::wstring SoftwareDeviceDisplayName(REFCLSID clsid) {
    return L"@device:sw:" + GuidString(CLSID_VideoInputDeviceCategory) + L"\\" + GuidString(clsid);
}

std::vector<VideoInputDevice> ListVideoInputDevices() {
    std::vector<VideoInputDevice> devices = ListV4l2Devices();
    if (TestCameraSettings::Load().enabled) {
        VideoInputDevice camera;
        camera.friendlyName = L"Dezodu Test Camera";
        camera.displayName = SoftwareDeviceDisplayName(CLSID_DezoduTestCamera);
        camera.clsid = CLSID_DezoduTestCamera;
        camera.create = [](IBaseFilter** filter) {
            return DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter,
                                       reinterpret_cast<void**>(filter));
        };
        devices.push_back(std::move(camera));
    }
    // Software devices that a plug-in registered in the category (filter mapper).
    for (const RegisteredDevice& registered : RegisteredCategoryFilters(CLSID_VideoInputDeviceCategory)) {
        VideoInputDevice device;
        device.friendlyName = registered.friendlyName;
        device.displayName = SoftwareDeviceDisplayName(registered.clsid);
        device.clsid = registered.clsid;
        // Copied because the callback outlives the loop's `registered` reference.
        const CLSID clsid = registered.clsid;
        device.create = [clsid](IBaseFilter** filter) {
            return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(filter));
        };
        devices.push_back(std::move(device));
    }
    // Locked only now, so that querying hardware and the filter mapper does not hold up
    // registration. The entries are copied and stay usable after a revoke; the map yields them in
    // ascending cookie order.
    std::lock_guard guard(RegisteredLock());
    for (auto& [cookie, device] : Registered()) devices.push_back(device);
    return devices;
}

DWORD RegisterVideoInputDevice(VideoInputDevice device) {
    static DWORD next = 0;
    std::lock_guard guard(RegisteredLock());
    // The lock covers the counter too. The first cookie is 1, which leaves 0 free to mean none
    // until the counter wraps.
    DWORD cookie = ++next;
    Registered()[cookie] = std::move(device);
    return cookie;
}

void RevokeVideoInputDevice(DWORD cookie) {
    std::lock_guard guard(RegisteredLock());
    // Erasing an unknown cookie does nothing, so revoking twice is harmless.
    Registered().erase(cookie);
}

}  // namespace platform
