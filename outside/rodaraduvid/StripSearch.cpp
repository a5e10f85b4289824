#include "outside/rodaraduvid/StripSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "outside/rodaraduvid/BitRows.h"
#include "outside/rodaraduvid/LineFit.h"
#include "outside/rodaraduvid/PictureFingerprint.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "outside/rodaraduvid/StripMarks.h"

namespace rodaraduvid {

namespace {

// Edges along row y between x0 and x1.
template <typename F>
inline void ForEachEdge(const PictureReader& reader, int y, double x0, double x1, F&& onEdge) {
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
inline int SharpestRow(const PictureReader& reader, const StripLocation& location, double centre) {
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

}  // namespace

bool StripSearch::FromCandidate(const Candidate& candidate) {
    if (m_pictureSpent) return false;
    const StripPicture& picture = m_reader.Picture();
    const double p = candidate.pitch;
    const auto pixels = Fingerprint(
        picture, std::max(0, static_cast<int>(candidate.firstRow - 4 * p - 2)),
        std::min(picture.height, static_cast<int>(candidate.lastRow + 4 * p + 3)),
        std::max(0, static_cast<int>(candidate.edge4 - 6 * p - 2)),
        std::min(picture.width, static_cast<int>(candidate.edge4 + (kColumns + 1) * p + 3)));
    m_key = {candidate.firstRow, candidate.lastRow, std::lround(4 * candidate.edge4), std::lround(1000 * p),
             static_cast<long>(pixels)};
    if (std::find(m_memory.done.begin(), m_memory.done.end(), m_key) != m_memory.done.end()) return false;
    m_step = 0;
    m_skipTo = m_memory.stopped == m_key ? m_memory.stoppedAt : 0;
    if (m_attemptsLeft >= 0 && !m_newPlace &&
        std::find(m_memory.met.begin(), m_memory.met.end(), m_key) == m_memory.met.end()) {
        m_newPlace = true;
        m_attemptsLeft += kNewPlaceAttempts;
        if (m_memory.met.size() >= kMetPlaces) m_memory.met.erase(m_memory.met.begin());
        m_memory.met.push_back(m_key);
    }
    m_stoppedAt = -1;
    const bool found = Attempts(candidate);
    if (m_pictureSpent) {
        m_memory.stopped = m_key;
        m_memory.stoppedAt = std::max(m_stoppedAt, 0);
    } else if (!found) {
        m_memory.done.push_back(m_key);
    }
    return found;
}

bool StripSearch::Attempts(const Candidate& candidate) {
    StripLocation location;
    const int middleRow = (candidate.firstRow + candidate.lastRow) / 2;
    if (FitMarker(candidate, middleRow, location)) {
        if (StripLocation tuned = location; TunePitch(candidate, tuned)) location = tuned;
    } else {
        // A greyed marker may show too few sharp edges for a fit: the runs' grid, tuned to
        // the whole row, or nothing.
        location.pitch = candidate.pitch;
        location.left = candidate.edge4 - kMarkerRunStart * candidate.pitch;
        if (!TunePitch(candidate, location)) return false;
    }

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
            if (Attempt(kThresholdCost) && Try(l)) return true;
            oriented.push_back(l);
            if (Refine(l) && Attempt(kThresholdCost) && Try(l)) return true;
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
                    if (Attempt(kThresholdCost) && bits.Read(l, m_packet) && Accept(l)) return true;
                }
            }
        }
    }
    // The model from scratch is slow: only the first place that shows a marker, with rows
    // to model, gets it.
    if (oriented.empty() || (m_memory.scratch && *m_memory.scratch != m_key)) return false;
    m_memory.scratch = m_key;
    for (const StripLocation& start : oriented)
        if (Attempt(0) && ModelledFromScratch(start)) return true;
    return false;
}

bool StripSearch::Attempt(double cost) {
    if (m_pictureSpent) return false;
    const int step = m_step++;
    if (step < m_skipTo) return false;
    m_attempt = step;
    if (m_attemptsLeft >= 0) {
        if (m_attemptsLeft < cost) {
            Stop();
            return false;
        }
        m_attemptsLeft -= cost;
    }
    return true;
}

void StripSearch::Stop() {
    if (!m_pictureSpent) m_stoppedAt = m_attempt;
    m_pictureSpent = true;
}

std::vector<Geometry> StripSearch::WholeWidthGrids(const StripLocation& l) {
    const Geometry g{l.left, l.pitch, l.middle, l.rowStep};
    std::vector<Geometry> grids;
    const double frameWidth = CodeStripGeometry::kFrameWidth;
    const long width = std::lround(g.pitch * frameWidth);
    for (long w : {width, width - 1, width + 1}) {
        const double pitch = w / frameWidth;
        const double frameLeft = g.left + (g.pitch - pitch) * kMarkerMiddle - CodeStripGeometry::kFirstPixel * pitch;
        for (double phase : {0.0, 0.5}) {
            for (long place : {0L, -1L, 1L}) {
                Geometry c = g;
                c.pitch = pitch;
                c.left = std::lround(frameLeft - phase) + place + phase + CodeStripGeometry::kFirstPixel * pitch;
                c.rowStep = (g.rowStep > 0 ? 1 : -1) * pitch;
                grids.push_back(c);
            }
        }
    }
    std::stable_sort(grids.begin(), grids.end(), [&](const Geometry& a, const Geometry& b) {
        return std::abs(a.left - g.left) + kMarkerMiddle * std::abs(a.pitch - g.pitch) <
               std::abs(b.left - g.left) + kMarkerMiddle * std::abs(b.pitch - g.pitch);
    });
    return grids;
}

bool StripSearch::Spend(const Geometry& grid) {
    const double work = ModelWork(grid.pitch);
    if (m_pictureModels == 0 || m_pictureWork < work) {
        Stop();
        return false;
    }
    if (m_memory.modelsLeft == 0 || m_memory.workLeft < work) return false;
    --m_pictureModels;
    m_pictureWork -= work;
    --m_memory.modelsLeft;
    m_memory.workLeft -= work;
    return true;
}

const std::optional<Reading>* StripSearch::ModelAt(const Geometry& grid, const CodeStripPacket* start) {
    const double frameWidth = CodeStripGeometry::kFrameWidth;
    const std::array<long, 5> key = {std::lround(grid.pitch * frameWidth), std::lround(2 * grid.left),
                                     std::lround(4 * grid.middle), grid.rowStep > 0 ? 1 : -1, start == nullptr};
    int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
    const bool inside = ModelRead::Region(grid, m_reader.Picture(), y0, y1, x0, x1);
    auto kept = m_memory.reads.find(key);
    if (kept != m_memory.reads.end() && kept->second.picture != m_memory.picture) {
        // A grid outside the picture reads nothing in any picture.
        if (!inside || kept->second.pixels == Fingerprint(m_reader.Picture(), y0, y1, x0, x1))
            kept->second.picture = m_memory.picture;
        else
            m_memory.reads.erase(kept), kept = m_memory.reads.end();
    }
    if (kept == m_memory.reads.end()) {
        if (!Spend(grid)) return nullptr;
        KeptRead read;
        Reading reading;
        if (m_model.Read(grid, start, reading)) read.reading = reading;
        read.pixels = inside ? Fingerprint(m_reader.Picture(), y0, y1, x0, x1) : 0;
        read.picture = m_memory.picture;
        kept = m_memory.reads.emplace(key, read).first;
    }
    return &kept->second.reading;
}

bool StripSearch::ModelledFromScratch(const StripLocation& start) {
    std::optional<Reading> best;
    for (const Geometry& grid : WholeWidthGrids(start)) {
        const std::optional<Reading>* read = ModelAt(grid, nullptr);
        if (read == nullptr) return false;
        if (!*read) continue;
        const Reading& reading = **read;
        if (best && std::memcmp(&best->packet, &reading.packet, sizeof reading.packet) != 0) return false;
        if (!best || reading.error < best->error) best = reading;
    }
    if (!best) return false;
    m_packet = best->packet;
    m_found = start;
    m_found.left = best->geometry.left;
    m_found.pitch = best->geometry.pitch;
    m_found.middle = best->geometry.middle;
    m_found.rowStep = best->geometry.rowStep;
    return true;
}

bool StripSearch::Accept(const StripLocation& l) {
    if (m_pictureSpent || !m_packet.IsValid()) return false;
    // The packet that was last made sure of, read again at the same grid, needs no model.
    if (m_known != nullptr && std::memcmp(&m_packet, m_known, sizeof m_packet) == 0) {
        m_found = l;
        return true;
    }
    if (l.rowStep == 0) return false;
    for (const Geometry& grid : WholeWidthGrids(l)) {
        // Many grids near the strip read the same packet: each whole-width grid is modelled once.
        const std::optional<Reading>* read = ModelAt(grid, &m_packet);
        if (read == nullptr) return false;
        if (!*read) continue;
        const Reading& reading = **read;
        if (std::memcmp(&reading.packet, &m_packet, sizeof m_packet) != 0) continue;
        m_found.left = reading.geometry.left;
        m_found.pitch = reading.geometry.pitch;
        m_found.middle = reading.geometry.middle;
        m_found.rowStep = reading.geometry.rowStep;
        // The rows the packet was read from are the sharpest for reading it again.
        std::copy(std::begin(l.rows), std::end(l.rows), std::begin(m_found.rows));
        return true;
    }
    return false;
}

bool StripSearch::ReadBlended(const StripLocation& l) {
    if (!FitsWidth(l, m_reader.Picture().width)) return false;
    for (int y : l.rows)
        if (y < 0 || y >= m_reader.Picture().height) return false;
    if (!Attempt(kBlendedCost)) return false;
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
        if (Accept(l)) return true;
    }
    return false;
}

bool StripSearch::WholeFrameGrids(const BitRows& bits, const StripLocation& estimate) {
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
                if (Attempt(kThresholdCost) && bits.Read(l, m_packet) && Accept(l)) return true;
            }
        }
    }
    return false;
}

bool StripSearch::WholeFrameBlended(const StripLocation& estimate) {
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

bool StripSearch::TunePitch(const Candidate& candidate, StripLocation& location) const {
    // Near a scale of 1 the pixels themselves line the changes up at a pitch of 1, and the
    // marker is sharp enough there: only clearly bigger scales are tuned, and only to them.
    if (location.pitch < 1.02) return false;
    const StripPicture& picture = m_reader.Picture();
    const int x0 = std::max(1, static_cast<int>(location.left - 0.5 * location.pitch));
    const int x1 = std::min(picture.width - 1, static_cast<int>(location.left + (kColumns + 0.5) * location.pitch));
    if (x1 - x0 < kColumns) return false;
    // The changes along the rows that showed the marker, each at the row's own mid level:
    // a row mixed with its neighbours is lighter or darker.
    std::vector<double> edges;
    std::vector<float> values(static_cast<std::size_t>(x1 - x0 + 2));
    for (int y = candidate.firstRow; y <= candidate.lastRow; ++y) {
        for (int x = x0 - 1; x <= x1; ++x) values[x - x0 + 1] = static_cast<float>(m_reader.Sum(x, y));
        std::vector<float> sorted = values;
        const auto low = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 20);
        const auto high = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 19 / 20);
        std::nth_element(sorted.begin(), low, sorted.end());
        const float dark = *low;
        std::nth_element(sorted.begin(), high, sorted.end());
        const float light = *high;
        if (light - dark < 765 * 0.25f) continue;
        const float level = (dark + light) / 2;
        for (int x = x0; x <= x1; ++x) {
            const float before = values[x - x0], after = values[x - x0 + 1];
            if ((before < level) != (after < level)) edges.push_back(x - 0.5 + (level - before) / (after - before));
        }
    }
    if (edges.size() < 40) return false;
    // A pixel-repeating scaler puts every change on a pixel boundary, where the period
    // of one pixel lines them all up; its marker edges are sharp and fix the grid already.
    const auto onBoundary = std::count_if(edges.begin(), edges.end(),
                                          [](double x) { return std::abs(x - std::round(x)) < 0.02; });
    if (onBoundary * 10 >= static_cast<long>(edges.size()) * 8) return false;
    constexpr double kTwoPi = 6.28318530717958647692;
    const double frameWidth = CodeStripGeometry::kFrameWidth;
    const long first = std::max(std::lround(location.pitch * 0.88 * frameWidth), std::lround(1.0125 * frameWidth));
    const long last = std::lround(location.pitch * 1.12 * frameWidth);
    // The sum of the changes' phases at frequencies (columns per pixel) in even steps, each
    // change's phase turned on by one step at a time; a line up is about 1 / span wide.
    const double span = x1 - x0;
    const double lowest = frameWidth / static_cast<double>(last), highest = frameWidth / static_cast<double>(first);
    const double step = 1 / (3 * span);
    const int steps = static_cast<int>((highest - lowest) / step) + 1;
    const std::size_t count = edges.size();
    std::vector<double> re(count), im(count), turnRe(count), turnIm(count);
    for (std::size_t e = 0; e < count; ++e) {
        re[e] = std::cos(kTwoPi * (edges[e] - x0) * lowest);
        im[e] = std::sin(kTwoPi * (edges[e] - x0) * lowest);
        turnRe[e] = std::cos(kTwoPi * (edges[e] - x0) * step);
        turnIm[e] = std::sin(kTwoPi * (edges[e] - x0) * step);
    }
    std::vector<double> strength(static_cast<std::size_t>(steps));
    int bestStep = 0;
    for (int n = 0; n < steps; ++n) {
        double sumRe = 0, sumIm = 0;
        for (std::size_t e = 0; e < count; ++e) {
            sumRe += re[e];
            sumIm += im[e];
            const double turnedRe = re[e] * turnRe[e] - im[e] * turnIm[e];
            im[e] = re[e] * turnIm[e] + im[e] * turnRe[e];
            re[e] = turnedRe;
        }
        strength[n] = std::hypot(sumRe, sumIm);
        if (strength[n] > strength[bestStep]) bestStep = n;
    }
    // The best period must stand out from those more than a line up's width away.
    double second = 0;
    for (int n = 0; n < steps; ++n)
        if (std::abs(n - bestStep) * step > 1.5 / span) second = std::max(second, strength[n]);
    // The whole frame width nearest the best period, measured exactly.
    const long nearest = std::lround(frameWidth / (lowest + bestStep * step));
    double best = 0, bestPitch = 0, bestPhase = 0;
    for (long width = std::max(first, nearest - 2); width <= std::min(last, nearest + 2); ++width) {
        const double pitch = width / frameWidth;
        if (pitch < CStripDecoder::kMinScale || pitch > CStripDecoder::kMaxScale) continue;
        double sumRe = 0, sumIm = 0;
        for (double x : edges) {
            sumRe += std::cos(kTwoPi * x / pitch);
            sumIm += std::sin(kTwoPi * x / pitch);
        }
        if (std::hypot(sumRe, sumIm) > best) {
            best = std::hypot(sumRe, sumIm);
            bestPitch = pitch;
            bestPhase = std::atan2(sumIm, sumRe);
        }
    }
    if (best < 0.35 * static_cast<double>(edges.size()) || best < 1.25 * second) return false;
    double left = bestPhase / kTwoPi * bestPitch;
    // The column nearest the marker's estimate of column 0, turned about the marker's middle.
    const double estimate = location.left + (location.pitch - bestPitch) * kMarkerMiddle;
    left += bestPitch * std::round((estimate - left) / bestPitch);
    location.left = left;
    location.pitch = bestPitch;
    return FitsWidth(location, picture.width);
}

bool StripSearch::FitMarker(const Candidate& candidate, int y, StripLocation& location) const {
    // Each edge is given its column by the pitch that the runs give; where that is too
    // loose for the edges near bit 31, each edge from the left is given its column by the
    // grid fitted so far, which it then refines.
    for (bool follow : {false, true}) {
        LineFit fit;
        const double p = candidate.pitch;
        double left = candidate.edge4 - kMarkerRunStart * p, pitch = p;
        ForEachEdge(m_reader, y, candidate.edge4 - 0.5 * p, candidate.edge4 + 27.5 * p, [&](double x) {
            const double column = (x - left) / pitch;
            const int k = static_cast<int>(std::lround(column));
            if (std::abs(column - k) >= 0.45 ||
                std::find(kMarkerEdges.begin(), kMarkerEdges.end(), k) == kMarkerEdges.end())
                return;
            fit.Add(k, x);
            double newLeft, newPitch;
            if (follow && fit.Count() >= 3 && fit.Solve(newLeft, newPitch) && newPitch > 0) {
                left = newLeft;
                pitch = newPitch;
            }
        });
        if (fit.Count() >= 8 && fit.Solve(location.left, location.pitch) &&
            location.pitch >= CStripDecoder::kMinScale && location.pitch <= CStripDecoder::kMaxScale &&
            FitsWidth(location, m_reader.Picture().width))
            return true;
    }
    return false;
}

bool StripSearch::Refine(StripLocation& location) const {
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

}  // namespace rodaraduvid
