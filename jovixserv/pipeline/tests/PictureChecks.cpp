/*
 * Judges finished frames by painting the test camera's picture again and comparing. A frame's time
 * is found by trying one frame number after another; that time then gives the face's box, and the
 * red pixels are counted inside and outside it. The frames are bottom-up with rows padded to 4
 * bytes, while boxes count from the top row. No state is kept between calls.
 */
#include "jovixserv/pipeline/tests/PictureChecks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"

namespace pipeline_testing {

Box TestCameraFace(int width, int height, REFERENCE_TIME time) {
    const platform::Picture& picture = platform::BuiltInFacePicture();
    platform::TestCameraPainter painter(picture, true);
    int left = 0, top = 0, drawnWidth = 0, drawnHeight = 0;
    painter.Placement(width, height, time, left, top, drawnWidth, drawnHeight);
    // In the 320 x 240 photograph the face is about 60 x 60 pixels at (109, 23).
    const double sx = static_cast<double>(drawnWidth) / picture.width;
    const double sy = static_cast<double>(drawnHeight) / picture.height;
    // The photograph's box is scaled to the drawn size and then moved to where it is drawn: at
    // half size the face runs from left + 54 to left + 84.
    return Box{left + static_cast<int>(109 * sx), top + static_cast<int>(23 * sy),
               left + static_cast<int>(169 * sx), top + static_cast<int>(83 * sy)};
}

REFERENCE_TIME MatchTestCameraTime(const std::uint8_t* frame, int width, int height, REFERENCE_TIME frameTime,
                                   long long firstFrame, long long frames) {
    platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true);
    const int stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> painted(static_cast<std::size_t>(stride) * height);
    // The first match wins and the end is excluded, so a caller that walks through a sequence
    // passes the number after its last match.
    for (long long k = firstFrame; k < firstFrame + frames; ++k) {
        painter.Paint(painted.data(), width, height, stride, k * frameTime);
        long long same = 0, looked = 0;
        // Every third row is enough: in a 320 x 240 frame that is 80 rows or 25600 pixels, of
        // which 23040 must be equal.
        for (int row = 0; row < height; row += 3) {
            const std::uint8_t* a = frame + static_cast<std::size_t>(row) * stride;
            const std::uint8_t* b = painted.data() + static_cast<std::size_t>(row) * stride;
            for (int x = 0; x < width; ++x, ++looked)
                if (std::memcmp(a + x * 3, b + x * 3, 3) == 0) ++same;
        }
        if (same * 10 >= looked * 9) return k * frameTime;
    }
    return -1;
}

RedCount CountRed(const std::uint8_t* frame, int width, int height, const Box& box) {
    RedCount count;
    const int stride = (width * 3 + 3) & ~3;
    for (int y = 0; y < height; ++y) {
        // Row y from the top is stored at height - 1 - y: in a frame of 240 rows, y = 0 is the
        // last row in memory.
        const std::uint8_t* row = frame + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * 3;  // blue, green, red
            if (p[2] < 235 || p[1] > 30 || p[0] > 30) continue;
            const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            // An empty box holds no pixel, so with one the whole count goes to outside.
            ++(in ? count.inside : count.outside);
        }
    }
    return count;
}

DidiLinkBlock IdleBlockWithAccessories(int accessories) {
    // The whole block starts as zeros because callers compare it with memcmp, all bytes included.
    DidiLinkBlock block{};
    block.engineData[0] = 'D';
    block.engineData[1] = '3';
    block.engineData[2] = 1;  // the engine's version
    block.engineData[3] = static_cast<std::uint8_t>(accessories);
    return block;
}

}  // namespace pipeline_testing
