#include "jovixcam/pipewire/CamFrameConverter.h"

namespace {

inline std::uint8_t LumaOf(int r, int g, int b) {
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline std::uint8_t BlueDiffOf(int r, int g, int b) {
    return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline std::uint8_t RedDiffOf(int r, int g, int b) {
    return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Row `y` counted from the top of the picture.
inline const std::uint8_t* SourceRow(const std::uint8_t* source, int width, int height, int y) {
    return source + static_cast<std::size_t>(height - 1 - y) * CCamFrameConverter::SourceStride(width);
}

}  // namespace

std::uint32_t CCamFrameConverter::Stride(Format format, int width) {
    switch (format) {
    case Format::Bgrx:
    case Format::Rgbx: return static_cast<std::uint32_t>(width) * 4;
    case Format::Yuy2: return static_cast<std::uint32_t>(width) * 2;
    case Format::I420: return static_cast<std::uint32_t>(width);
    }
    return 0;
}

std::size_t CCamFrameConverter::FrameBytes(Format format, int width, int height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (format == Format::I420) return pixels + 2 * (pixels / 4);
    return static_cast<std::size_t>(Stride(format, width)) * static_cast<std::size_t>(height);
}

bool CCamFrameConverter::Fits(Format format, int width, int height) {
    if (width < 1 || height < 1) return false;
    switch (format) {
    case Format::Yuy2: return width % 2 == 0;
    case Format::I420: return width % 2 == 0 && height % 2 == 0;
    default: return true;
    }
}

void CCamFrameConverter::Convert(Format format, const std::uint8_t* source, int width, int height,
                                 std::uint8_t* target) {
    switch (format) {
    case Format::Bgrx:
    case Format::Rgbx: {
        const bool bgr = format == Format::Bgrx;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = SourceRow(source, width, height, y);
            std::uint8_t* out = target + static_cast<std::size_t>(y) * Stride(format, width);
            for (int x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = bgr ? in[0] : in[2];
                out[1] = in[1];
                out[2] = bgr ? in[2] : in[0];
                out[3] = 0xFF;
            }
        }
        return;
    }
    case Format::Yuy2:
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = SourceRow(source, width, height, y);
            std::uint8_t* out = target + static_cast<std::size_t>(y) * Stride(format, width);
            for (int x = 0; x + 1 < width; x += 2, in += 6, out += 4) {
                const int b0 = in[0], g0 = in[1], r0 = in[2], b1 = in[3], g1 = in[4], r1 = in[5];
                const int r = (r0 + r1 + 1) / 2, g = (g0 + g1 + 1) / 2, b = (b0 + b1 + 1) / 2;
                out[0] = LumaOf(r0, g0, b0);
                out[1] = BlueDiffOf(r, g, b);
                out[2] = LumaOf(r1, g1, b1);
                out[3] = RedDiffOf(r, g, b);
            }
        }
        return;
    case Format::I420: {
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::uint8_t* lumaPlane = target;
        std::uint8_t* uPlane = target + pixels;
        std::uint8_t* vPlane = uPlane + pixels / 4;
        const int half = width / 2;
        for (int y = 0; y + 1 < height; y += 2) {
            const std::uint8_t* top = SourceRow(source, width, height, y);
            const std::uint8_t* bottom = SourceRow(source, width, height, y + 1);
            std::uint8_t* lumaTop = lumaPlane + static_cast<std::size_t>(y) * width;
            std::uint8_t* lumaBottom = lumaTop + width;
            for (int x = 0; x + 1 < width; x += 2) {
                int r = 0, g = 0, b = 0;
                for (int dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = top + (x + dx) * 3;
                    const std::uint8_t* q = bottom + (x + dx) * 3;
                    lumaTop[x + dx] = LumaOf(p[2], p[1], p[0]);
                    lumaBottom[x + dx] = LumaOf(q[2], q[1], q[0]);
                    r += p[2] + q[2];
                    g += p[1] + q[1];
                    b += p[0] + q[0];
                }
                r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
                const std::size_t chroma = static_cast<std::size_t>(y / 2) * half + x / 2;
                uPlane[chroma] = BlueDiffOf(r, g, b);
                vPlane[chroma] = RedDiffOf(r, g, b);
            }
        }
        return;
    }
    }
}
