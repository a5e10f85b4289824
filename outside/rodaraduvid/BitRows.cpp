/*
 * Thresholds three picture rows into one byte a pixel, 0 or 1, on construction; reading then only
 * looks up the pixels at the grid's column centres and packs them into the packet.
 */
#include "outside/rodaraduvid/BitRows.h"

#include <cstddef>
#include <cstring>

namespace rodaraduvid {

BitRows::BitRows(const PictureReader& reader, const StripLocation& location) : m_width(reader.Picture().width) {
    for (int r = 0; r < kRows; ++r) {
        m_bits[r].resize(static_cast<std::size_t>(m_width));
        for (int x = 0; x < m_width; ++x) m_bits[r][x] = reader.Sum(x, location.rows[r]) >= kThreshold;
    }
}

bool BitRows::Read(const StripLocation& location, CodeStripPacket& packet) const {
    // Must come first: the look-ups below do not check their index.
    if (!FitsWidth(location, m_width)) return false;
    // The bits go straight into the caller's packet, so it is changed even when the result is
    // false.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&packet);
    int bit = 0;
    for (int r = 0; r < kRows; ++r) {
        const std::uint8_t* row = m_bits[r].data();
        for (int byte = 0; byte < kColumns / 8; ++byte) {
            unsigned value = 0;
            // The first column becomes the highest bit. With left 10 and pitch 2, column 3 is read
            // at 10 + 3.5 * 2 = 17.
            for (int i = 0; i < 8; ++i, ++bit)
                value = value << 1 | row[static_cast<int>(location.left + (bit % kColumns + 0.5) * location.pitch)];
            // `bit` is already 8 further on, hence the - 1: after the first 8 bits, 8 / 8 - 1 = 0.
            bytes[bit / 8 - 1] = static_cast<std::uint8_t>(value);
        }
        if (r == 0 && std::memcmp(packet.marker, CodeStripPacket::kMarker, 4) != 0) return false;
    }
    return true;
}

}  // namespace rodaraduvid
