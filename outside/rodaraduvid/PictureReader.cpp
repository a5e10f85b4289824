#include "outside/rodaraduvid/PictureReader.h"

#include <cstdlib>

namespace rodaraduvid {

long PictureReader::Contrast(const StripLocation& location, int y) const {
    long total = 0;
    for (int c = 0; c < kColumns; ++c) {
        const int x = static_cast<int>(location.left + (c + 0.5) * location.pitch);
        total += std::abs(2 * Sum(x, y) - 765);
    }
    return total;
}

}  // namespace rodaraduvid
