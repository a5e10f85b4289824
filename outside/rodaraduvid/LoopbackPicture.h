// A loopback between two sides in one process: the frames that side A stamps are fed
// in, and side B's decoder reads them as if it had grabbed them from a window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "outside/rodaraduvid/IPictureSource.h"
#include "outside/rodaraduvid/RodaraduvidApi.h"

class RODARADUVID_API CLoopbackPicture {
public:
    CLoopbackPicture();

    // Copies a picture in (RGB24 or BGRA32 rows of `stride` bytes); it replaces the last one.
    void Feed(const std::uint8_t* pixels, int width, int height, int stride,
              StripPixelFormat format = StripPixelFormat::Rgb24);
    // Queues a pointer report (picture coordinates).
    void Point(int x, int y, int flags);
    // A source that reads this loopback; it shares the loopback's state.
    std::unique_ptr<IPictureSource> CreateSource();

private:
    struct Shared;
    class Source;
    std::shared_ptr<Shared> m_shared;
};
