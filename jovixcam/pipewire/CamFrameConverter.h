// CCamFrameConverter: the virtual camera's pictures (RGB24, rows bottom-up, each row padded
// to a multiple of 4 bytes) in the raw video formats that PipeWire consumers take, top-down.
#pragma once

#include <cstddef>
#include <cstdint>

class CCamFrameConverter {
public:
    enum class Format { Bgrx, Rgbx, Yuy2, I420 };

    // Bytes of one row of the first plane.
    static std::uint32_t Stride(Format format, int width);
    // Bytes of a whole picture (all planes, packed one after another).
    static std::size_t FrameBytes(Format format, int width, int height);
    // Whether the format can carry a picture of that size (the YUV formats need even sizes).
    static bool Fits(Format format, int width, int height);
    // Writes the picture `source` (RGB24 bottom-up, `width` x `height`) into `target`, which
    // holds at least FrameBytes(format, width, height) bytes. YUV is BT.601, limited range.
    static void Convert(Format format, const std::uint8_t* source, int width, int height, std::uint8_t* target);
    // The source row stride: width x 3 rounded up to a multiple of 4.
    static std::size_t SourceStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
};
