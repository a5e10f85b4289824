// TestCameraPainter: draws the test camera's frame for a stream time: the picture on a
// soft gradient, drifting around the centre and slowly growing and shrinking (or still).
#pragma once

#include <vector>

#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/Picture.h"

namespace platform {

class TestCameraPainter {
public:
    static constexpr double kStartScale = 0.7;

    // The picture is drawn at `scale` of the largest size that fits the frame, growing and
    // shrinking around it by 0.15 while it moves.
    TestCameraPainter(const Picture& picture, bool motion, double scale = kStartScale);

    // Fills a bottom-up RGB24 frame of width x height with rows of `stride` bytes.
    void Paint(BYTE* frame, int width, int height, int stride, REFERENCE_TIME time);
    // Where the picture lands at `time`: left, top (from the top row), width, height.
    void Placement(int width, int height, REFERENCE_TIME time, int& left, int& top, int& drawnWidth,
                   int& drawnHeight) const;

private:
    void PrepareBackground(int width, int height, int stride);

    const Picture& m_picture;
    bool m_motion;
    double m_scale;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<BYTE> m_background;
    std::vector<int> m_columns;
};

}  // namespace platform
