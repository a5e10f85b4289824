#include "outside/rodaraduvid/StripDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "jovixserv/engine/records/CodeStripPacket.h"

namespace {

// Pixels are judged by the sum of their three colour bytes against the middle grey.
constexpr int kThreshold = 383;           // sum >= kThreshold is white
constexpr double kEdgeLevel = 382.5;      // where an edge crosses between two pixels
constexpr int kColumns = CodeStripGeometry::kBitsPerRow;
constexpr int kRows = CodeStripGeometry::kRowCount;
constexpr int kMarkerBits = 32;

// The marker 0F 35 47 1D as runs of equal bits. Its first run (black, bits 0-3) may
// merge with the dark picture before it and its last (white, bit 31) with the check
// value, so a search matches the 14 runs between them: bits 4 to 30.
constexpr std::array<int, 14> kMarkerRuns = {4, 2, 2, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 1};
constexpr int kMarkerRunBits = 27;
constexpr int kMarkerRunStart = 4;
// The marker's middle column: grids are turned about it, where the marker pins them best.
constexpr double kMarkerMiddle = 17.5;
// Bit boundaries inside the marker where the colour changes.
constexpr std::array<int, 15> kMarkerEdges = {4, 8, 10, 12, 13, 14, 15, 16, 17, 18, 21, 24, 27, 30, 31};

// A straight line x = left + pitch * column fitted to measured edges.
class LineFit {
public:
    void Add(double column, double x) {
        ++m_n;
        m_k += column;
        m_x += x;
        m_kk += column * column;
        m_kx += column * x;
    }
    int Count() const { return m_n; }
    bool Solve(double& left, double& pitch) const {
        const double det = m_n * m_kk - m_k * m_k;
        if (m_n < 2 || det <= 0) return false;
        pitch = (m_n * m_kx - m_k * m_x) / det;
        left = (m_x - pitch * m_k) / m_n;
        return true;
    }

private:
    int m_n = 0;
    double m_k = 0, m_x = 0, m_kk = 0, m_kx = 0;
};

// True when every column centre of the strip lies inside the picture's width.
bool FitsWidth(const StripLocation& location, int width) {
    return location.left >= 0 && location.pitch > 0 && location.left + (kColumns - 0.5) * location.pitch < width;
}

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
    // the marker is not there.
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
    long Contrast(const StripLocation& location, int y) const {
        long total = 0;
        for (int c = 0; c < kColumns; ++c) {
            const int x = static_cast<int>(location.left + (c + 0.5) * location.pitch);
            total += std::abs(2 * Sum(x, y) - 765);
        }
        return total;
    }

private:
    const StripPicture& m_p;
    int m_bpp;
};

// A place in one picture row where the marker's runs were seen.
struct Candidate {
    int firstRow, lastRow;
    double edge4;  // x of the boundary before marker bit 4
    double pitch;
};

bool RunsMatchMarker(const int* runs, double& pitch) {
    int total = 0;
    for (int i = 0; i < 14; ++i) total += runs[i];
    pitch = static_cast<double>(total) / kMarkerRunBits;
    if (pitch < 0.8 || pitch > 3.6) return false;
    for (int i = 0; i < 14; ++i) {
        const double expected = kMarkerRuns[i] * pitch;
        if (std::abs(runs[i] - expected) > 1.05 + 0.2 * expected) return false;
    }
    return true;
}

template <int Bpp>
void ScanRow(const PictureReader& reader, int y, std::vector<Candidate>& found) {
    const StripPicture& picture = reader.Picture();
    const std::uint8_t* p = reader.Row(y);
    // The last 16 run lengths, in a ring.
    int ring[16];
    int runCount = 0;
    int runStart = 0;
    bool white = p[0] + p[1] + p[2] >= kThreshold;
    p += Bpp;
    for (int x = 1; x < picture.width; ++x, p += Bpp) {
        const bool now = p[0] + p[1] + p[2] >= kThreshold;
        if (now == white) continue;
        ring[runCount & 15] = x - runStart;
        ++runCount;
        runStart = x;
        white = now;
        // A white run starts after the marker's last black run: the 14 runs before it,
        // behind a black run of at least 3 bits, must have the marker's proportions.
        if (!now || runCount < 15) continue;
        // Cheap first test: the marker's 4-bit run and its four 3-bit runs are long.
        const auto run = [&](int i) { return ring[(runCount - 14 + i) & 15]; };
        if (run(0) < 3 || run(9) < 2 || run(10) < 2 || run(11) < 2 || run(12) < 2) continue;
        int runs[14];
        for (int i = 0; i < 14; ++i) runs[i] = ring[(runCount - 14 + i) & 15];
        double pitch;
        if (!RunsMatchMarker(runs, pitch) || ring[(runCount - 15) & 15] < 3 * pitch - 1) continue;
        int start = x;
        for (int i = 0; i < 14; ++i) start -= runs[i];
        const double edge4 = reader.EdgeAt(start, y);
        const double edge31 = reader.EdgeAt(x, y);
        found.push_back({y, y, edge4, (edge31 - edge4) / kMarkerRunBits});
    }
}

// Candidates in consecutive rows at the same place are one strip row seen several
// times. Joins the candidates of one row to the groups that reached the row before.
void JoinCandidates(std::vector<Candidate>& groups, std::size_t firstNew) {
    for (std::size_t n = firstNew; n < groups.size();) {
        const Candidate c = groups[n];
        auto group = std::find_if(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(firstNew),
                                  [&](const Candidate& g) {
                                      return g.lastRow == c.firstRow - 1 && std::abs(g.edge4 - c.edge4) <= 1.5 &&
                                             std::abs(g.pitch - c.pitch) <= 0.15 * g.pitch;
                                  });
        if (group == groups.begin() + static_cast<std::ptrdiff_t>(firstNew)) {
            ++n;
            continue;
        }
        group->lastRow = c.firstRow;
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

// Edges along row y between x0 and x1.
template <typename F>
void ForEachEdge(const PictureReader& reader, int y, double x0, double x1, F&& onEdge) {
    const int from = std::max(1, static_cast<int>(std::ceil(x0)));
    const int to = std::min(reader.Picture().width - 1, static_cast<int>(x1));
    bool white = reader.Sum(from - 1, y) >= kThreshold;
    for (int x = from; x <= to; ++x) {
        const bool now = reader.Sum(x, y) >= kThreshold;
        if (now != white) onEdge(reader.EdgeAt(x, y));
        white = now;
    }
}

// The picture row that shows the strip row centred at `centre` most sharply: among the
// rows whose centres lie within half a pitch of it, the one farthest from grey (a row
// blended with a neighbour is greyer), the nearest on a tie. -1 outside the picture,
// and -1 when even that row is too grey to be a strip row: strip pixels are black and
// white, while a picture that only happens to show the marker's runs is not.
int SharpestRow(const PictureReader& reader, const StripLocation& location, double centre) {
    constexpr long kMinContrast = 765L * 45 / 100 * kColumns;
    const int first = static_cast<int>(std::ceil(centre - 0.5 * location.pitch - 0.5));
    const int last = std::max(first, static_cast<int>(std::floor(centre + 0.5 * location.pitch - 0.5)));
    int best = -1;
    long bestContrast = -1;
    double bestDistance = 0;
    for (int y = first; y <= last; ++y) {
        if (y < 0 || y >= reader.Picture().height) return -1;
        const long contrast = reader.Contrast(location, y);
        const double distance = std::abs(y + 0.5 - centre);
        if (contrast > bestContrast || (contrast == bestContrast && distance < bestDistance)) {
            bestContrast = contrast;
            best = y;
            bestDistance = distance;
        }
    }
    return bestContrast >= kMinContrast ? best : -1;
}

// The three strip rows of a location as one bit per picture pixel, for reading the
// packet many times over with slightly different grids.
class BitRows {
public:
    BitRows(const PictureReader& reader, const StripLocation& location) : m_width(reader.Picture().width) {
        for (int r = 0; r < kRows; ++r) {
            m_bits[r].resize(static_cast<std::size_t>(m_width));
            for (int x = 0; x < m_width; ++x) m_bits[r][x] = reader.Sum(x, location.rows[r]) >= kThreshold;
        }
    }

    bool Read(const StripLocation& location, CodeStripPacket& packet) const {
        if (!FitsWidth(location, m_width)) return false;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&packet);
        int bit = 0;
        for (int r = 0; r < kRows; ++r) {
            const std::uint8_t* row = m_bits[r].data();
            for (int byte = 0; byte < kColumns / 8; ++byte) {
                unsigned value = 0;
                for (int i = 0; i < 8; ++i, ++bit)
                    value = value << 1 | row[static_cast<int>(location.left + (bit % kColumns + 0.5) * location.pitch)];
                bytes[bit / 8 - 1] = static_cast<std::uint8_t>(value);
            }
            if (r == 0 && std::memcmp(packet.marker, CodeStripPacket::kMarker, 4) != 0) return false;
        }
        return true;
    }

private:
    int m_width;
    std::vector<std::uint8_t> m_bits[kRows];
};

class StripSearch {
public:
    StripSearch(const PictureReader& reader, CodeStripPacket& packet) : m_reader(reader), m_packet(packet) {}

    bool Try(const StripLocation& location) {
        if (!m_reader.ReadPacket(location, m_packet) || !m_packet.IsValid()) return false;
        m_found = location;
        return true;
    }
    const StripLocation& Found() const { return m_found; }

    // Reads the strip at a known location, also when a smoothing scaler blended it.
    bool TryBlended(const StripLocation& location) {
        return Try(location) || ReadBlended(location);
    }

    // Reads the strip whose marker was seen at `candidate`.
    bool FromCandidate(const Candidate& candidate) {
        StripLocation location;
        const int middleRow = (candidate.firstRow + candidate.lastRow) / 2;
        if (!FitMarker(candidate, middleRow, location)) return false;

        // The rows that show the marker give the middle of strip row 2 only to about
        // half a pixel; rows 3 and 4 lie one and two pitches away, up or down.
        const double centre = (candidate.firstRow + candidate.lastRow + 1) / 2.0;
        std::vector<StripLocation> oriented;
        for (int direction : {1, -1}) {
            for (double offset : {0.0, 0.3, -0.3, 0.6, -0.6}) {
                StripLocation l = location;
                l.middle = centre + offset + direction * location.pitch;
                l.rowStep = direction * location.pitch;
                bool inside = true;
                for (int r = 0; r < kRows && inside; ++r) {
                    l.rows[r] = SharpestRow(m_reader, location, centre + offset + direction * r * location.pitch);
                    inside = l.rows[r] >= 0;
                }
                const auto same = [&](const StripLocation& other) {
                    return std::equal(std::begin(other.rows), std::end(other.rows), std::begin(l.rows));
                };
                if (!inside || std::any_of(oriented.begin(), oriented.end(), same)) continue;
                if (Try(l)) return true;
                oriented.push_back(l);
                if (Refine(l) && Try(l)) return true;
                if (ReadBlended(l)) return true;
            }
        }
        // Last resort, for scales just above 1 where the marker alone fixes the grid too
        // loosely: try a grid of small changes of pitch and offset, turning about the
        // marker's middle, on the rows turned into bits once.
        for (const StripLocation& start : oriented) {
            const BitRows bits(m_reader, start);
            if (WholeFrameGrids(bits, start)) return true;
            if (WholeFrameBlended(start)) return true;
            const double step = 0.3 / kColumns;
            for (int i = 0; i <= 25; ++i) {
                for (int sign : {1, -1}) {
                    if (i == 0 && sign < 0) continue;
                    for (double shift : {0.0, 0.15, -0.15, 0.3, -0.3, 0.45, -0.45}) {
                        StripLocation l = start;
                        const double pitch = l.pitch + sign * i * step;
                        l.left += (l.pitch - pitch) * kMarkerMiddle + shift;
                        l.pitch = pitch;
                        if (bits.Read(l, m_packet) && m_packet.IsValid()) {
                            m_found = l;
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

private:
    // Reads a strip from a smoothing scaler's picture, where a picture pixel mixes a
    // strip pixel with its neighbours and a plain threshold misreads some bits. Models
    // each sample as the horizontal blend of two strip columns at the sample's position,
    // mixed with the strip row above or below it (or the picture beyond the strip) by a
    // weight fitted per row; then takes for each bit the value that explains its samples
    // best, given the bits around it, and repeats a few times.
    bool ReadBlended(const StripLocation& l) {
        if (!FitsWidth(l, m_reader.Picture().width)) return false;
        for (int y : l.rows)
            if (y < 0 || y >= m_reader.Picture().height) return false;
        struct Sample {
            double value;  // 0 black .. 1 white
            int column;    // left one of the two strip columns it mixes
            double right;  // weight of the right one
        };
        std::array<std::array<Sample, kColumns>, kRows> samples;
        std::array<std::array<std::uint8_t, kColumns + 2>, kRows> bits;  // column c at c + 1
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const int x = static_cast<int>(l.left + (c + 0.5) * l.pitch);
                const double u = (x + 0.5 - l.left) / l.pitch - 0.5;
                const int column = static_cast<int>(std::floor(u));
                samples[r][c] = {m_reader.Sum(x, l.rows[r]) / 765.0, column, u - column};
                bits[r][c + 1] = samples[r][c].value >= 0.5;
            }
        }
        // Not a strip at all when the marker is far off.
        int wrong = 0;
        for (int c = 0; c < kMarkerBits; ++c)
            wrong += bits[0][c + 1] != ((CodeStripPacket::kMarker[c / 8] >> (7 - c % 8)) & 1);
        if (wrong > 6) return false;
        const auto bit = [&](int r, int c) -> double { return c < 0 || c >= kColumns ? 0.5 : bits[r][c + 1]; };
        const auto blend = [&](int r, const Sample& s) {
            return (1 - s.right) * bit(r, s.column) + s.right * bit(r, s.column + 1);
        };
        for (int pass = 0; pass < 4; ++pass) {
            for (int r = 0; r < kRows; ++r) {
                // Which neighbour mixes into this row, and how much.
                int bestNeighbour = -1;
                double bestWeight = 0, bestError = -1;
                for (int neighbour : {r - 1, r + 1, -1}) {
                    if (neighbour >= kRows) continue;
                    double num = 0, den = 0;
                    for (const Sample& s : samples[r]) {
                        const double own = blend(r, s), other = neighbour >= 0 ? blend(neighbour, s) : 0.5;
                        num += (s.value - own) * (other - own);
                        den += (other - own) * (other - own);
                    }
                    const double weight = den > 0 ? std::clamp(num / den, 0.0, 0.6) : 0.0;
                    double error = 0;
                    for (const Sample& s : samples[r]) {
                        const double other = neighbour >= 0 ? blend(neighbour, s) : 0.5;
                        const double e = s.value - ((1 - weight) * blend(r, s) + weight * other);
                        error += e * e;
                    }
                    if (bestError < 0 || error < bestError) {
                        bestError = error;
                        bestWeight = weight;
                        bestNeighbour = neighbour;
                    }
                }
                // Each bit: the value that fits the samples that see it.
                for (int c = 0; c < kColumns; ++c) {
                    double error[2] = {0, 0};
                    for (int v = 0; v < 2; ++v) {
                        bits[r][c + 1] = static_cast<std::uint8_t>(v);
                        for (int n = std::max(0, c - 1); n <= std::min(kColumns - 1, c + 1); ++n) {
                            const Sample& s = samples[r][n];
                            if (s.column != c && s.column + 1 != c) continue;
                            const double other = bestNeighbour >= 0 ? blend(bestNeighbour, s) : 0.5;
                            const double e = s.value - ((1 - bestWeight) * blend(r, s) + bestWeight * other);
                            error[v] += e * e;
                        }
                    }
                    bits[r][c + 1] = error[1] < error[0];
                }
            }
            auto* bytes = reinterpret_cast<std::uint8_t*>(&m_packet);
            std::memset(bytes, 0, sizeof m_packet);
            for (int i = 0; i < kRows * kColumns; ++i)
                if (bits[i / kColumns][i % kColumns + 1]) bytes[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
            if (m_packet.IsValid()) {
                m_found = l;
                return true;
            }
        }
        return false;
    }

    // A display scaler draws the frame at whole-pixel size and place. Near scale 1 the
    // grid must then be exact, and it is one of few: pitch = width / 320 for a whole
    // width, column 0 at the frame's left edge plus 4 pitches.
    bool WholeFrameGrids(const BitRows& bits, const StripLocation& estimate) {
        const int frameWidth = CodeStripGeometry::kFrameWidth;
        const int firstWidth = static_cast<int>(std::floor((estimate.pitch - 0.03) * frameWidth));
        const int lastWidth = static_cast<int>(std::ceil((estimate.pitch + 0.03) * frameWidth));
        const double edge = estimate.left - CodeStripGeometry::kFirstPixel * estimate.pitch;
        for (int width = firstWidth; width <= lastWidth; ++width) {
            const double pitch = static_cast<double>(width) / frameWidth;
            for (int frameLeft = static_cast<int>(std::lround(edge)) - 1; frameLeft <= std::lround(edge) + 1; ++frameLeft) {
                for (double half : {0.0, 0.5, -0.5}) {
                    StripLocation l = estimate;
                    l.pitch = pitch;
                    l.left = frameLeft + half + CodeStripGeometry::kFirstPixel * pitch;
                    if (bits.Read(l, m_packet) && m_packet.IsValid()) {
                        m_found = l;
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // The same whole-pixel frames for a smoothing scaler, read with the blend model;
    // fewer of them, as its edges fix the pitch more closely.
    bool WholeFrameBlended(const StripLocation& estimate) {
        const int frameWidth = CodeStripGeometry::kFrameWidth;
        const long nearestWidth = std::lround(estimate.pitch * frameWidth);
        const long frameLeft = std::lround(estimate.left - CodeStripGeometry::kFirstPixel * estimate.pitch);
        for (long width = nearestWidth - 2; width <= nearestWidth + 2; ++width) {
            for (long left = frameLeft - 1; left <= frameLeft + 1; ++left) {
                StripLocation l = estimate;
                l.pitch = static_cast<double>(width) / frameWidth;
                l.left = left + CodeStripGeometry::kFirstPixel * l.pitch;
                if (ReadBlended(l)) return true;
            }
        }
        return false;
    }

    // Fits the column grid to the marker's edges in one row.
    bool FitMarker(const Candidate& candidate, int y, StripLocation& location) const {
        LineFit fit;
        const double p = candidate.pitch;
        ForEachEdge(m_reader, y, candidate.edge4 - 0.5 * p, candidate.edge4 + 27.5 * p, [&](double x) {
            const double column = kMarkerRunStart + (x - candidate.edge4) / p;
            const int k = static_cast<int>(std::lround(column));
            if (std::abs(column - k) < 0.45 &&
                std::find(kMarkerEdges.begin(), kMarkerEdges.end(), k) != kMarkerEdges.end())
                fit.Add(k, x);
        });
        if (fit.Count() < 8 || !fit.Solve(location.left, location.pitch)) return false;
        return location.pitch >= CStripDecoder::kMinScale && location.pitch <= CStripDecoder::kMaxScale &&
               FitsWidth(location, m_reader.Picture().width);
    }

    // Follows the column grid along all three rows: each edge, in order from the left,
    // is given its column by the grid fitted so far and then refines it.
    bool Refine(StripLocation& location) const {
        std::vector<double> edges;
        for (int r = 0; r < kRows; ++r)
            ForEachEdge(m_reader, location.rows[r], location.left + 3.5 * location.pitch,
                        location.left + (kColumns - 0.5) * location.pitch, [&](double x) { edges.push_back(x); });
        std::sort(edges.begin(), edges.end());
        LineFit fit;
        double left = location.left, pitch = location.pitch;
        for (int k : kMarkerEdges) fit.Add(k, left + k * pitch);
        for (double x : edges) {
            const double column = (x - left) / pitch;
            const long k = std::lround(column);
            if (std::abs(column - k) >= 0.45) continue;
            fit.Add(static_cast<double>(k), x);
            double newLeft, newPitch;
            if (fit.Solve(newLeft, newPitch)) {
                left = newLeft;
                pitch = newPitch;
            }
        }
        if (std::abs(left - location.left) < 1e-9 && std::abs(pitch - location.pitch) < 1e-12) return false;
        location.left = left;
        location.pitch = pitch;
        return true;
    }

    const PictureReader& m_reader;
    CodeStripPacket& m_packet;
    StripLocation m_found;
};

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

bool CStripDecoder::Decode(const StripPicture& picture, std::uint8_t* block) {
    if (block == nullptr || !picture.IsUsable()) return false;
    const PictureReader reader(picture);
    CodeStripPacket packet;
    StripSearch search(reader, packet);

    bool found = m_last && search.TryBlended(*m_last);
    if (!found) {
        const double scale = static_cast<double>(picture.width) / CodeStripGeometry::kFrameWidth;
        if (std::abs(picture.height - scale * CodeStripGeometry::kFrameHeight) <= 1.0 + 0.01 * picture.height)
            for (const StripLocation& l : WholeFrameLocations(picture))
                if (!found) found = search.TryBlended(l);
    }
    // Scan the rows for the marker; a group of rows that showed it is read as soon as
    // the rows below it no longer do.
    std::vector<Candidate> groups;
    for (int y = 0; y < picture.height && !found; ++y) {
        const std::size_t before = groups.size();
        if (picture.format == StripPixelFormat::Bgra32)
            ScanRow<4>(reader, y, groups);
        else
            ScanRow<3>(reader, y, groups);
        JoinCandidates(groups, before);
        for (auto g = groups.begin(); g != groups.end() && !found;) {
            if (g->lastRow == y && y + 1 < picture.height) {
                ++g;
                continue;
            }
            found = search.FromCandidate(*g);
            g = groups.erase(g);
        }
    }
    if (!found) return false;
    m_last = search.Found();
    std::memcpy(block, packet.block, sizeof packet.block);
    return true;
}
