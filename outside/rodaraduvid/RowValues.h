// RowValues: the picture's rows as values from 0 (black) to 1 (white), made as they are asked for.
#pragma once

#include <map>
#include <vector>

#include "outside/rodaraduvid/PictureReader.h"

namespace rodaraduvid {

// Picture values (sum of the colour bytes, 0 black .. 1 white) of the rows read so far.
class RowValues {
public:
    explicit RowValues(const PictureReader& reader) : m_reader(reader) {}

    // The values of row y, one a pixel; made the first time the row is asked for.
    const float* Row(int y);

private:
    const PictureReader& m_reader;
    std::map<int, std::vector<float>> m_rows;
};

}  // namespace rodaraduvid
