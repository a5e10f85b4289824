// The face fixture as video frames for the tracker's and the engine's tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jovixserv/engine/records/ImageDescriptor.h"

namespace testing_support {

// The fixture photograph with one face, about 60 x 60 pixels at (109, 23).
std::string FacePicturePath();

// An RGB24 frame (blue, green, red), rows of `Stride()` bytes.
class VideoFrame {
public:
    VideoFrame(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return m_stride; }
    std::uint8_t* Data() { return m_pixels.data(); }
    const std::uint8_t* Data() const { return m_pixels.data(); }
    std::uint8_t* Pixel(int x, int row) { return m_pixels.data() + static_cast<std::size_t>(row) * m_stride + x * 3; }
    const std::vector<std::uint8_t>& Bytes() const { return m_pixels; }
    ImageDescriptor Descriptor();

    // Reads a PNG into a top-down frame; throws std::runtime_error when it cannot.
    static VideoFrame LoadPng(const std::string& path);
    // The frame with its rows in the other order (top-down <-> bottom-up).
    VideoFrame Flipped() const;
    // The picture moved by (dx, dy) pixels (right and down on a top-down frame), the
    // uncovered part filled with grey: what a camera panning over a still picture shows.
    VideoFrame Moved(int dx, int dy) const;

private:
    int m_width, m_height, m_stride;
    std::vector<std::uint8_t> m_pixels;
};

}  // namespace testing_support
