// RowValues: the picture's rows as values from 0 (black) to 1 (white), made as they are asked for.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "outside/rodaraduvid/PictureReader.h"

namespace rodaraduvid {

// Picture values (sum of the colour bytes, 0 black .. 1 white) of the rows read so far.
class RowValues {
public:
    explicit RowValues(const PictureReader& reader) : m_reader(reader) {}
    const float* Row(int y) {
        auto& row = m_rows[y];
        if (row.empty()) {
            const int width = m_reader.Picture().width;
            row.resize(static_cast<std::size_t>(width));
            for (int x = 0; x < width; ++x) row[x] = static_cast<float>(m_reader.Sum(x, y) / 765.0);
        }
        return row.data();
    }

private:
    const PictureReader& m_reader;
    std::map<int, std::vector<float>> m_rows;
};

}  // namespace rodaraduvid
