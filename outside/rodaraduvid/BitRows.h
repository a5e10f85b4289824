// BitRows: the three strip rows of a location thresholded once, read at many grids.
#pragma once

#include <cstdint>
#include <vector>

#include "jovixserv/engine/records/CodeStripPacket.h"
#include "outside/rodaraduvid/PictureReader.h"
#include "outside/rodaraduvid/StripMarks.h"

namespace rodaraduvid {

// The three strip rows of a location as one bit per picture pixel, for reading the
// packet many times over with slightly different grids.
class BitRows {
public:
    BitRows(const PictureReader& reader, const StripLocation& location);

    // Reads the packet at `location`'s grid (its rows are those thresholded); false when a
    // column centre falls outside the picture or the marker is not there.
    bool Read(const StripLocation& location, CodeStripPacket& packet) const;

private:
    int m_width;
    std::vector<std::uint8_t> m_bits[kRows];
};

}  // namespace rodaraduvid
