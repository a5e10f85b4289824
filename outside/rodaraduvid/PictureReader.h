// PictureReader: pixel sums, edges and threshold reads of one picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jovixserv/engine/records/CodeStripPacket.h"
#include "outside/rodaraduvid/StripMarks.h"
#include "outside/rodaraduvid/StripPicture.h"

namespace rodaraduvid {

class PictureReader {
public:
    explicit PictureReader(const StripPicture& picture) : m_p(picture), m_bpp(picture.BytesPerPixel()) {}

    const StripPicture& Picture() const { return m_p; }
    const std::uint8_t* Row(int y) const { return m_p.pixels + static_cast<std::ptrdiff_t>(y) * m_p.stride; }
    int Sum(int x, int y) const {
        const std::uint8_t* p = Row(y) + static_cast<std::ptrdiff_t>(x) * m_bpp;
        return p[0] + p[1] + p[2];
    }

    // Position of the edge between pixels x - 1 and x, between their centres.
    double EdgeAt(int x, int y) const {
        const int before = Sum(x - 1, y), after = Sum(x, y);
        if (before == after) return x;
        return x - 0.5 + (kEdgeLevel - before) / (after - before);
    }

    // Reads the packet at `location`; false when a sample falls outside the picture or
    // the marker is not there. Written here: a decoder that follows a strip reads it this way
    // in every picture, and inlined into the search it reads each sample without going back to
    // the picture's fields.
    bool ReadPacket(const StripLocation& location, CodeStripPacket& packet) const {
        auto* bytes = reinterpret_cast<std::uint8_t*>(&packet);
        std::memset(bytes, 0, sizeof packet);
        if (!FitsWidth(location, m_p.width)) return false;
        int bit = 0;
        for (int r = 0; r < kRows; ++r) {
            const int y = location.rows[r];
            if (y < 0 || y >= m_p.height) return false;
            for (int c = 0; c < kColumns; ++c, ++bit) {
                const int x = static_cast<int>(location.left + (c + 0.5) * location.pitch);
                if (Sum(x, y) >= kThreshold) bytes[bit >> 3] |= static_cast<std::uint8_t>(0x80 >> (bit & 7));
                if (bit == kMarkerBits - 1 && std::memcmp(packet.marker, CodeStripPacket::kMarker, 4) != 0)
                    return false;
            }
        }
        return true;
    }

    // How far row y is from grey at the column centres: the row that shows one strip row
    // without blending into its neighbours scores highest.
    long Contrast(const StripLocation& location, int y) const;

private:
    const StripPicture& m_p;
    int m_bpp;
};

}  // namespace rodaraduvid
