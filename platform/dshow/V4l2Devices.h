// The V4L2 video capture devices (/dev/video*), listed under their card names.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/VideoInputDevices.h"

namespace platform {

// Devices that can capture video, in device-number order.
std::vector<VideoInputDevice> ListV4l2Devices();
// Whether the device node is a V4L2 video capture device; its card name in `card`.
bool QueryV4l2CaptureDevice(const std::string& path, std::wstring& card);

}  // namespace platform
