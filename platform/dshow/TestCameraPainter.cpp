/*
 * Draws each frame in two layers: a gradient cached for the last frame geometry and, over it, the
 * picture, scaled by picking single source pixels without blending. Paint rebuilds the gradient
 * when size or stride changes, asks Placement for the picture's rectangle at the given time, clips
 * it to the frame and copies the pixels. The picture is held by reference, so it has to outlive
 * the painter.
 */
#include "platform/dshow/TestCameraPainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

TestCameraPainter::TestCameraPainter(const Picture& picture, bool motion, double scale)
    : m_picture(picture), m_motion(motion), m_scale(scale) {}

void TestCameraPainter::PrepareBackground(int width, int height, int stride) {
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_background.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        BYTE* row = m_background.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        // Runs from 60 in the first memory row to 140 in the last, so shade + 30 still fits a
        // byte; with height 480, row 240 gives 60 + 40 = 100. The divisor stays at least 1 for a
        // one-row frame.
        BYTE shade = static_cast<BYTE>(60 + 80 * y / std::max(1, height - 1));
        for (int x = 0; x < width; ++x) {
            row[x * 3 + 0] = static_cast<BYTE>(shade + 30);
            row[x * 3 + 1] = shade;
            row[x * 3 + 2] = static_cast<BYTE>(shade / 2);
        }
    }
}

void TestCameraPainter::Placement(int width, int height, REFERENCE_TIME time, int& left, int& top, int& drawnWidth,
                                  int& drawnHeight) const {
    constexpr double kPi = 3.14159265358979323846;
    // Without motion the time is pinned to 0, which makes the sines below 0: the picture stays
    // centred at m_scale.
    double seconds = m_motion ? static_cast<double>(time) / UNITS : 0.0;
    double scale = m_scale + 0.15 * std::sin(2 * kPi * seconds / 8.0);
    int pictureWidth = std::max(1, m_picture.width);
    int pictureHeight = std::max(1, m_picture.height);
    double fit = std::min(static_cast<double>(width) / pictureWidth, static_cast<double>(height) / pictureHeight);
    drawnWidth = std::max(1, static_cast<int>(pictureWidth * fit * scale));
    drawnHeight = std::max(1, static_cast<int>(pictureHeight * fit * scale));
    double dx = 0.12 * width * std::sin(2 * kPi * seconds / 6.0);
    double dy = 0.08 * height * std::sin(2 * kPi * seconds / 5.0);
    left = static_cast<int>((width - drawnWidth) / 2.0 + dx);
    top = static_cast<int>((height - drawnHeight) / 2.0 + dy);
}

void TestCameraPainter::Paint(BYTE* frame, int width, int height, int stride, REFERENCE_TIME time) {
    if (width != m_width || height != m_height || stride != m_stride) PrepareBackground(width, height, stride);
    std::memcpy(frame, m_background.data(), m_background.size());
    if (m_picture.Empty()) return;

    int left, top, drawnWidth, drawnHeight;
    Placement(width, height, time, left, top, drawnWidth, drawnHeight);
    // The drift can exceed the margin, so clipping is needed: a 4:3 picture in 640 x 480 at 10 s
    // has scale 0.85 and a margin of 48, but drifts by about -66, so left is about -18.
    int x0 = std::max(0, left), x1 = std::min(width, left + drawnWidth);
    int y0 = std::max(0, top), y1 = std::min(height, top + drawnHeight);
    if (x0 >= x1 || y0 >= y1) return;
    m_columns.resize(static_cast<size_t>(x1 - x0));
    // The source byte offsets are the same for each row, so they are worked out once per frame. A
    // 600-wide picture drawn 300 wide maps column 10 to pixel 20, offset 60.
    for (int x = x0; x < x1; ++x)
        m_columns[static_cast<size_t>(x - x0)] =
            static_cast<int>(static_cast<long long>(x - left) * m_picture.width / drawnWidth) * 3;
    const size_t pictureStride = static_cast<size_t>(m_picture.width) * 3;
    for (int y = y0; y < y1; ++y) {
        int sourceRow = static_cast<int>(static_cast<long long>(y - top) * m_picture.height / drawnHeight);
        const BYTE* source = m_picture.pixels.data() + static_cast<size_t>(sourceRow) * pictureStride;
        // Frames are bottom-up: row y from the top is row height-1-y in memory.
        BYTE* target = frame + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(stride) + x0 * 3;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const BYTE* pixel = source + m_columns[i];
            target[0] = pixel[0];
            target[1] = pixel[1];
            target[2] = pixel[2];
            target += 3;
        }
    }
}

}  // namespace platform
