// Resizes test pictures with ImageMagick's convert (Debian package imagemagick), a
// third-party scaler beside TestPicture's own: many pictures in one run of the program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "outside/rodaraduvid/tests/TestPicture.h"

namespace testing_support {

class MagickBatch {
public:
    // True when the convert program is installed.
    static bool Available();

    // Queues `picture` (3-byte pixels) to be resized to exactly `width` x `height` with
    // ImageMagick's filter `filter` ("Point", "Triangle", "Catrom", "Lanczos", "Mitchell"...).
    // Answers its index in Run's result.
    std::size_t Add(const TestPicture& picture, int width, int height, const std::string& filter);
    // Runs convert once for everything queued and empties the queue. Throws
    // std::runtime_error when convert fails.
    std::vector<TestPicture> Run();

private:
    struct Job {
        TestPicture picture;
        int width, height;
        std::string filter;
    };
    std::vector<Job> m_jobs;
};

}  // namespace testing_support
