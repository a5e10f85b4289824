/*
 * Scans /dev for nodes named "video" plus digits, asks each over V4L2 whether it captures, and
 * turns those that do into device entries. Candidates are gathered and sorted before the first one
 * is opened. An entry carries a callback that builds the camera filter later, so listing opens a
 * node just long enough to query it.
 */
#include "platform/dshow/V4l2Devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/dshow/DShowCreate.h"
#include "platform/dshow/V4l2Camera.h"
#include "platform/kernel/Text.h"

namespace platform {

bool QueryV4l2CaptureDevice(const std::string& path, std::wstring& card) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability capability{};
    bool capture = false;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        // capabilities covers the whole physical device, device_caps this node alone. A webcam's
        // metadata node would pass as a camera if the former were used when both are given.
        std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                                  : capability.capabilities;
        capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
        const char* name = reinterpret_cast<const char*>(capability.card);
        // The bound stops the read at the end of the fixed array when no terminator is found.
        card = Utf8ToWide(std::string(name, strnlen(name, sizeof(capability.card))));
    }
    ::close(fd);
    return capture;
}

std::vector<VideoInputDevice> ListV4l2Devices() {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        std::string name = entry.path().filename().string();
        // A bare "video" has to go here, since std::stoi throws on an empty string.
        if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
        if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        nodes.emplace_back(std::stoi(name.substr(5)), entry.path().string());
    }
    // Pairs compare by number first, so video2 precedes video10; sorting by path would reverse
    // them.
    std::sort(nodes.begin(), nodes.end());
    std::vector<VideoInputDevice> devices;
    for (const auto& [number, path] : nodes) {
        std::wstring card;
        if (!QueryV4l2CaptureDevice(path, card)) continue;
        VideoInputDevice device;
        device.friendlyName = card.empty() ? Utf8ToWide(path) : card;
        device.devicePath = Utf8ToWide(path);
        device.displayName = L"@device:pnp:" + device.devicePath;
        device.clsid = CLSID_DezoduV4l2Camera;
        // The callback owns a copy of the path because it outlives `nodes`.
        device.create = [path = path](IBaseFilter** filter) { return CreateV4l2Camera(path, filter); };
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace platform
