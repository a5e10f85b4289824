#include "outside/rodaraduvid/RowValues.h"

#include <cstddef>

namespace rodaraduvid {

const float* RowValues::Row(int y) {
    auto& row = m_rows[y];
    if (row.empty()) {
        const int width = m_reader.Picture().width;
        row.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) row[x] = static_cast<float>(m_reader.Sum(x, y) / 765.0);
    }
    return row.data();
}

}  // namespace rodaraduvid
