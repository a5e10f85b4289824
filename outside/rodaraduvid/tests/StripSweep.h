// A sweep of pictures as video-chat viewers show the peer's frames: random blocks (mostly-zero
// engine data among them, as real frames carry), random frame content, the frame upright or
// not, scaled by our own scalers and by ImageMagick, inside borders of random size and colour.
// The decoder's tests run a small sweep; the code strip benchmark a large one.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "outside/rodaraduvid/tests/TestPicture.h"

namespace testing_support {

struct SweepPicture {
    TestPicture picture{1, 1};
    LinkBlockBytes block;
    std::string label;  // how the picture was made, for messages
    std::string scaler;  // which scaler made it ("nearest", "magick-lanczos"...)
};

// 1.00 to 1.45 in steps of 0.01, then 1.5, 1.75, 2, 2.5 and 3.
std::vector<double> SweepScales();

// `rounds` pictures for each scale and each scaler: our own nearest, bilinear, bicubic and
// Lanczos, and with `magick` ImageMagick's Point, Triangle, Catrom, Lanczos and Mitchell.
std::vector<SweepPicture> MakeSweep(const std::vector<double>& scales, int rounds, bool magick, unsigned seed);

struct SweepTally {
    int read = 0;    // the right block
    int wrong = 0;   // a block other than the one stamped
    int missed = 0;  // nothing read
    std::vector<std::string> wrongOnes, missedOnes;
    // The pictures read right, and all pictures, for each scaler.
    std::map<std::string, std::pair<int, int>> byScaler;
    void Add(const SweepTally& other);
};

// Reads every picture with a fresh decoder.
SweepTally RunSweep(const std::vector<SweepPicture>& pictures);

}  // namespace testing_support
