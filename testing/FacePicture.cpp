/*
 * Keeps pictures as 24-bit pixel buffers and derives mirrored or shifted copies from them. LoadPng
 * sizes a frame from the PNG's header and has libpng decode straight into it; Flipped and Moved
 * leave their source alone and fill a new frame of the same size.
 */
#include "testing/FacePicture.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include "platform/com/Guid.h"

namespace testing_support {

namespace {
// MEDIASUBTYPE_RGB24
constexpr GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}  // namespace

std::string FacePicturePath() { return DEZODU_FACE_PICTURE; }

// m_stride is declared before m_pixels, so it is ready when the buffer's size is computed from it.
VideoFrame::VideoFrame(int width, int height)
    : m_width(width), m_height(height), m_stride(ImageDescriptor::Stride(24, width)),
      m_pixels(static_cast<std::size_t>(m_stride) * height, 0) {}

ImageDescriptor VideoFrame::Descriptor() { return {m_pixels.data(), m_width, m_height, m_stride, kRgb24}; }

VideoFrame VideoFrame::LoadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) throw std::runtime_error("cannot open " + path);
    image.format = PNG_FORMAT_BGR;
    VideoFrame frame(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, frame.Data(), frame.Stride(), nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("cannot read " + path);
    }
    return frame;
}

VideoFrame VideoFrame::Flipped() const {
    VideoFrame out(m_width, m_height);
    // With a height of 4, rows 0 to 3 copy rows 3 to 0, a whole stride each, padding included.
    for (int row = 0; row < m_height; ++row)
        std::memcpy(out.m_pixels.data() + static_cast<std::size_t>(row) * m_stride,
                    m_pixels.data() + static_cast<std::size_t>(m_height - 1 - row) * m_stride, m_stride);
    return out;
}

VideoFrame VideoFrame::Moved(int dx, int dy) const {
    VideoFrame out(m_width, m_height);
    std::memset(out.m_pixels.data(), 128, out.m_pixels.size());
    for (int y = 0; y < m_height; ++y) {
        const int sy = y - dy;
        if (sy < 0 || sy >= m_height) continue;
        for (int x = 0; x < m_width; ++x) {
            // With dx = 5, column 5 takes source column 0, while columns 0 to 4 give sx from -5 to
            // -1 and keep the grey.
            const int sx = x - dx;
            if (sx < 0 || sx >= m_width) continue;
            std::memcpy(out.Pixel(x, y), m_pixels.data() + static_cast<std::size_t>(sy) * m_stride + sx * 3, 3);
        }
    }
    return out;
}

}  // namespace testing_support
