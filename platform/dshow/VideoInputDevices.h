// The video input devices of this machine and process: the V4L2 capture devices, the
// test camera (unless its setting turns it off), the software devices registered in the
// category through the filter mapper (FilterMapper.h) and the devices a module added for
// this process. The system device enumerator lists them in that order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dshow/GraphInterfaces.h"

namespace platform {

struct VideoInputDevice {
    std::wstring friendlyName;
    std::wstring displayName;  // unique per device; holds the class id for software devices
    std::wstring devicePath;   // the device node of a V4L2 camera, else empty
    CLSID clsid{};
    // Creates the device's filter with one reference.
    std::function<HRESULT(IBaseFilter**)> create;
};

std::vector<VideoInputDevice> ListVideoInputDevices();

// Adds a device for this process; returns a cookie for RevokeVideoInputDevice.
DWORD RegisterVideoInputDevice(VideoInputDevice device);
void RevokeVideoInputDevice(DWORD cookie);

// The display name of a software device of the video input category with `clsid`.
std::wstring SoftwareDeviceDisplayName(REFCLSID clsid);

}  // namespace platform
