/*
 * Captures frames from a V4L2 device and delivers them as RGB24 samples. The filter's constructor
 * queries the sizes and frame times through a temporary descriptor and creates the stream from
 * them. The streaming thread opens the device again in OnThreadCreate with the negotiated size,
 * reads frames in FillBuffer and closes it in OnThreadDestroy. An m_fd of -1 means closed
 * throughout. Device access goes through libv4l2, which can convert a camera's native format to
 * the BGR24 asked for here.
 */
#include "platform/dshow/V4l2Camera.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dshow/CreateObject.h"

namespace {

// Repeats a call that a signal interrupted, so that callers see only real failures.
int Ioctl(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Returns frame times in 100 ns units for one size: an interval of 1/30 s becomes 1 * 10000000 /
// 30 = 333333. The result is never empty, which the callers rely on when they dereference
// minmax_element.
std::vector<REFERENCE_TIME> FrameTimes(int fd, std::uint32_t width, std::uint32_t height) {
    std::vector<REFERENCE_TIME> times;
    v4l2_frmivalenum interval{};
    interval.pixel_format = V4L2_PIX_FMT_BGR24;
    interval.width = width;
    interval.height = height;
    // The driver ends the list by failing the call for the first index past it.
    for (interval.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (interval.discrete.denominator != 0)
                times.push_back(static_cast<REFERENCE_TIME>(interval.discrete.numerator) * UNITS /
                                interval.discrete.denominator);
        } else {
            // A range is one entry, not a list. Its two ends are enough, as the callers use only
            // the shortest and longest time. Zero denominators are skipped to avoid dividing by
            // zero.
            if (interval.stepwise.min.denominator != 0 && interval.stepwise.max.denominator != 0) {
                times.push_back(static_cast<REFERENCE_TIME>(interval.stepwise.min.numerator) * UNITS /
                                interval.stepwise.min.denominator);
                times.push_back(static_cast<REFERENCE_TIME>(interval.stepwise.max.numerator) * UNITS /
                                interval.stepwise.max.denominator);
            }
            break;
        }
    }
    if (times.empty()) times = {333333, 333333};
    return times;
}

}  // namespace

// Returns an empty list when the device cannot be opened or offers no usable size; the camera's
// constructor turns that into an error.
std::vector<CaptureCapability> QueryV4l2Capabilities(const std::string& devicePath) {
    std::vector<CaptureCapability> capabilities;
    int fd = v4l2_open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return capabilities;
    v4l2_frmsizeenum size{};
    size.pixel_format = V4L2_PIX_FMT_BGR24;
    for (size.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            auto times = FrameTimes(fd, size.discrete.width, size.discrete.height);
            // Intervals of 1/30 s and 1/15 s give a range of 333333 to 666666, whatever order the
            // driver lists them in.
            auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
            SIZE s{static_cast<LONG>(size.discrete.width), static_cast<LONG>(size.discrete.height)};
            capabilities.push_back(MakeRgb24Capability(s, s, 1, *fastest, *slowest, s));
        } else {
            SIZE minSize{static_cast<LONG>(size.stepwise.min_width), static_cast<LONG>(size.stepwise.min_height)};
            SIZE maxSize{static_cast<LONG>(size.stepwise.max_width), static_cast<LONG>(size.stepwise.max_height)};
            // A step of 0 is raised to 1. The frame times below are asked for at the largest size
            // and used for the whole range.
            int step = static_cast<int>(std::max<std::uint32_t>(1, size.stepwise.step_width));
            auto times = FrameTimes(fd, size.stepwise.max_width, size.stepwise.max_height);
            auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
            capabilities.push_back(MakeRgb24Capability(minSize, maxSize, step, *fastest, *slowest, minSize));
            break;
        }
    }
    if (capabilities.empty()) {
        // No size list: take the size the device is set to.
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Some size is needed to offer a type; a zero width or height is not taken. The frame time
        // is then fixed at 333333.
        if (Ioctl(fd, VIDIOC_G_FMT, &format) == 0 && format.fmt.pix.width > 0 && format.fmt.pix.height > 0) {
            SIZE s{static_cast<LONG>(format.fmt.pix.width), static_cast<LONG>(format.fmt.pix.height)};
            capabilities.push_back(MakeRgb24Capability(s, s, 1, 333333, 333333, s));
        }
    }
    v4l2_close(fd);
    return capabilities;
}

HRESULT CreateV4l2Camera(const std::string& devicePath, IBaseFilter** filter) {
    if (filter == nullptr) return E_POINTER;
    *filter = nullptr;
    return CreateObject([&](HRESULT* hr) { return new (std::nothrow) CV4l2Camera(devicePath, hr); }, IID_IBaseFilter,
                        reinterpret_cast<void**>(filter));
}

CV4l2Camera::CV4l2Camera(const std::string& devicePath, HRESULT* hr)
    : CSource(L"V4L2 camera", nullptr, CLSID_DezoduV4l2Camera, hr) {
    auto capabilities = QueryV4l2Capabilities(devicePath);
    // A stream cannot be built without a type, so the error is set and no pin is created.
    if (capabilities.empty()) {
        if (hr != nullptr) *hr = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        return;
    }
    new CV4l2Stream(hr, this, devicePath, std::move(capabilities));  // owned by the filter
}

// The list must not be empty: its first entry supplies the initial media type.
CV4l2Stream::CV4l2Stream(HRESULT* hr, CV4l2Camera* filter, std::string devicePath,
                         std::vector<CaptureCapability> capabilities)
    : CCaptureStream(L"V4L2 stream", hr, filter, L"Capture", capabilities, capabilities.front().mediaType),
      m_devicePath(std::move(devicePath)) {}

CV4l2Stream::~CV4l2Stream() {
    // Covers the case where the descriptor is still open because OnThreadDestroy did not run.
    if (m_fd >= 0) v4l2_close(m_fd);
}

// Opens and configures the device for the negotiated type. On failure m_fd is left negative, so
// nothing is closed twice later.
HRESULT CV4l2Stream::OnThreadCreate() {
    const VIDEOINFOHEADER* info = VideoInfoOf(&m_mt);
    if (info == nullptr) return E_UNEXPECTED;
    m_fd = v4l2_open(m_devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return HRESULT_FROM_WIN32(ERROR_BUSY);
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(info->bmiHeader.biWidth);
    format.fmt.pix.height = static_cast<std::uint32_t>(std::abs(info->bmiHeader.biHeight));
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // A driver may answer VIDIOC_S_FMT with success and a different format, so the returned fields
    // are compared with the request. Frames of another size would not match the type agreed with
    // downstream.
    if (Ioctl(m_fd, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 ||
        format.fmt.pix.width != static_cast<std::uint32_t>(info->bmiHeader.biWidth) ||
        format.fmt.pix.height != static_cast<std::uint32_t>(std::abs(info->bmiHeader.biHeight))) {
        v4l2_close(m_fd);
        m_fd = -1;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (info->AvgTimePerFrame > 0) {
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The frame time in seconds as a fraction: 333333 / 10000000 is about 1/30 s.
        parameters.parm.capture.timeperframe.numerator = static_cast<std::uint32_t>(info->AvgTimePerFrame);
        parameters.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(UNITS);
        Ioctl(m_fd, VIDIOC_S_PARM, &parameters);  // a device without rate control keeps its own
    }
    m_width = static_cast<int>(format.fmt.pix.width);
    m_height = static_cast<int>(format.fmt.pix.height);
    // Sized for rows without padding, three bytes per pixel; FillBuffer adds the padding when it
    // copies.
    m_frame.resize(static_cast<size_t>(m_width) * 3 * static_cast<size_t>(m_height));
    return S_OK;
}

HRESULT CV4l2Stream::OnThreadDestroy() {
    if (m_fd >= 0) {
        v4l2_close(m_fd);
        m_fd = -1;
    }
    return S_OK;
}

HRESULT CV4l2Stream::OnThreadStartPlay() {
    m_first = true;
    return S_OK;
}

// Collects a frame in m_frame, copies it upside down into the sample and stamps it with the
// current stream time.
HRESULT CV4l2Stream::FillBuffer(IMediaSample* sample) {
    if (m_fd < 0) return E_UNEXPECTED;
    size_t filled = 0;
    while (filled < m_frame.size()) {
        if (StopRequested()) return S_FALSE;
        pollfd wait{m_fd, POLLIN, 0};
        // The 100 ms limit lets the loop look at StopRequested again even when the camera sends
        // nothing.
        int ready = ::poll(&wait, 1, 100);
        if (ready < 0 && errno != EINTR) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        if (ready <= 0) continue;
        ssize_t got = v4l2_read(m_fd, m_frame.data() + filled, m_frame.size() - filled);
        if (got < 0) {
            // Being woken without data, or by a signal, is not an error: wait again.
            if (errno == EAGAIN || errno == EINTR) continue;
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);  // the device went away
        }
        filled += static_cast<size_t>(got);
        // libv4l2 hands out whole frames; a short read is the whole frame of a smaller format.
        if (got == 0) break;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    int stride = WIDTHBYTES(m_width * 24);
    long size = stride * m_height;
    if (data == nullptr || sample->GetSize() < size) return E_UNEXPECTED;
    // The device's rows run from the top and the sample's from the bottom. Sample rows are padded
    // to 4 bytes: at width 322, 966 bytes are copied into a row of 968.
    for (int y = 0; y < m_height; ++y) {
        BYTE* target = data + static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(stride);
        std::memcpy(target, m_frame.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width) * 3,
                    static_cast<size_t>(m_width) * 3);
    }
    // Wait for Run: a paused live source delivers nothing.
    if (!WaitForStreamTime(0)) return S_FALSE;
    // Read after the wait, so time spent paused does not end up in the stamp.
    REFERENCE_TIME now = 0;
    m_pFilter->StreamTime(now);
    REFERENCE_TIME end = now + FrameTime();
    sample->SetTime(&now, &end);
    sample->SetActualDataLength(size);
    sample->SetSyncPoint(TRUE);
    // Set on the first sample after each start of play, as OnThreadStartPlay sets m_first again.
    sample->SetDiscontinuity(m_first);
    m_first = false;
    return S_OK;
}
