#include "outside/rodaraduvid/StripDecoder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "jovixserv/engine/records/CodeStripPacket.h"
#include "outside/rodaraduvid/MarkerScan.h"
#include "outside/rodaraduvid/PictureFingerprint.h"
#include "outside/rodaraduvid/PictureReader.h"
#include "outside/rodaraduvid/SearchMemory.h"
#include "outside/rodaraduvid/StripMarks.h"
#include "outside/rodaraduvid/StripSearch.h"

namespace {

using namespace rodaraduvid;

// Where the strip lies when the picture is one whole frame, scaled to its size.
std::array<StripLocation, 2> WholeFrameLocations(const StripPicture& picture) {
    const double scale = static_cast<double>(picture.width) / CodeStripGeometry::kFrameWidth;
    const double rowScale = static_cast<double>(picture.height) / CodeStripGeometry::kFrameHeight;
    std::array<StripLocation, 2> locations;
    for (int i = 0; i < 2; ++i) {
        StripLocation& l = locations[i];
        l.left = CodeStripGeometry::kFirstPixel * scale;
        l.pitch = scale;
        for (int r = 0; r < kRows; ++r) {
            const double fromBottom = (CodeStripGeometry::kFirstRow + r + 0.5) * scale;
            l.rows[r] = static_cast<int>(i == 0 ? fromBottom : picture.height - fromBottom);
        }
        const double middle = (CodeStripGeometry::kFirstRow + 1 + 0.5) * rowScale;
        l.middle = i == 0 ? middle : picture.height - middle;
        l.rowStep = i == 0 ? rowScale : -rowScale;
    }
    return locations;
}

}  // namespace

struct CStripDecoder::Carried {
    rodaraduvid::SearchMemory memory;
};

CStripDecoder::CStripDecoder() : m_carried(std::make_unique<Carried>()) {}
CStripDecoder::~CStripDecoder() = default;

bool CStripDecoder::Decode(const StripPicture& picture, std::uint8_t* block) {
    if (block == nullptr || !picture.IsUsable()) return false;
    const PictureReader reader(picture);
    CodeStripPacket packet;
    SearchMemory& memory = m_carried->memory;
    if (!memory.going) memory.Start();
    const bool first = memory.picture == 0;
    ++memory.picture;
    StripSearch search(reader, packet, memory, first ? kSearchModels : kPictureModels, first ? -1.0 : kPictureAttempts);

    bool found = false;
    if (m_last) {
        search.Known(&m_lastPacket);
        found = search.TryBlended(*m_last);
        search.Known(nullptr);
    }
    if (!found) {
        const double scale = static_cast<double>(picture.width) / CodeStripGeometry::kFrameWidth;
        if (std::abs(picture.height - scale * CodeStripGeometry::kFrameHeight) <= 1.0 + 0.01 * picture.height)
            for (const StripLocation& l : WholeFrameLocations(picture))
                if (!found) found = search.TryBlended(l);
    }
    // The same picture as before needs no new scan of its rows.
    const auto wholePicture = [&] {
        return Fingerprint(picture, 0, picture.height, 0, picture.width) ^
               (static_cast<std::uint64_t>(picture.width) << 32 | static_cast<std::uint64_t>(picture.height) << 1 |
                (picture.format == StripPixelFormat::Bgra32));
    };
    std::optional<std::uint64_t> pixels;
    if (!found && memory.scan) {
        pixels = wholePicture();
        if (*pixels != memory.scan->pixels) memory.scan.reset();
    }
    // Scan the rows for the marker, from the bottom up: a viewer shows the frame upright,
    // with the strip in its bottom rows. A group of rows that showed the marker is read as
    // soon as the rows above it no longer do. When no sharp marker gives a strip, the places
    // where a marker greyed by a smoothing scaler was seen are read.
    std::vector<std::uint8_t> scratch;
    std::vector<Candidate> groups, greyed, sharp;
    bool scanned = false;  // every row
    if (memory.scan && !found) {
        for (const Candidate& g : memory.scan->sharp)
            if (!found) found = search.FromCandidate(g);
        greyed = memory.scan->greyed;
    }
    for (int y = picture.height - 1; !memory.scan && !found && !search.PictureSpent(); --y) {
        if (y < 0) {
            scanned = true;
            break;
        }
        const std::size_t before = groups.size(), greyedBefore = greyed.size();
        if (picture.format == StripPixelFormat::Bgra32)
            ScanRow<4>(reader, y, scratch, groups, greyed);
        else
            ScanRow<3>(reader, y, scratch, groups, greyed);
        JoinCandidates(groups, before);
        JoinCandidates(greyed, greyedBefore);
        for (auto g = groups.begin(); g != groups.end() && !found;) {
            if (g->firstRow == y && y > 0) {
                ++g;
                continue;
            }
            found = search.FromCandidate(*g);
            sharp.push_back(*g);
            g = groups.erase(g);
        }
    }
    for (const Candidate& g : greyed)
        if (!found && !search.PictureSpent()) found = search.FromCandidate(g);
    // A search stopped by the picture's budget goes on in the next picture; any other ends.
    if (!found && scanned) memory.scan = SearchMemory::Scan{pixels ? *pixels : wholePicture(), sharp, greyed};
    if (found) memory.scan.reset();
    if (!found && search.PictureSpent()) return false;
    memory.going = false;
    memory.reads.clear();
    if (!found) return false;
    m_last = search.Found();
    m_lastPacket = packet;
    std::memcpy(block, packet.block, sizeof packet.block);
    return true;
}
