// CV4l2Camera: a V4L2 capture device as a source filter. libv4l2 converts whatever the
// device delivers to RGB24 (BGR byte order); the capture pin offers every frame size and
// frame interval the device reports for it. Frames are stamped with the stream time at
// which they were read.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/CaptureStream.h"

class CV4l2Camera : public CSource {
public:
    CV4l2Camera(const std::string& devicePath, HRESULT* hr);
};

class CV4l2Stream : public CCaptureStream {
public:
    CV4l2Stream(HRESULT* hr, CV4l2Camera* filter, std::string devicePath, std::vector<CaptureCapability> capabilities);
    ~CV4l2Stream() override;

    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT OnThreadStartPlay() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    std::string m_devicePath;
    int m_fd = -1;
    int m_width = 0;
    int m_height = 0;
    std::vector<BYTE> m_frame;  // one top-down frame as read
    bool m_first = true;
};

// The capture formats of a device through libv4l2 (RGB24 only); empty when it cannot be opened.
std::vector<CaptureCapability> QueryV4l2Capabilities(const std::string& devicePath);
HRESULT CreateV4l2Camera(const std::string& devicePath, IBaseFilter** filter);
