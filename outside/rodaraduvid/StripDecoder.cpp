#include "outside/rodaraduvid/StripDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// A smoothing scaler between 1 and about 1.4 greys the marker's alternating bits 12 to 17,
// and a fixed threshold then sees them as any runs. The runs around them still show: a
// 4-bit white run after a long black one, a 2-bit black run, then any runs up to bit 18,
// then the 3-bit runs and the last black bit. `ring` holds the last run lengths, the newest
// ending at x; finds where marker bit 4 starts.
template <typename SumAt>
bool BlurredMarkerStart(const int* ring, int runCount, int x, SumAt&& sumAt, int& start) {
    const auto back = [&](int k) { return ring[(runCount - k) & 15]; };  // k = 1: the newest
    if (runCount < 9) return false;
    // Quick test first: at a scale of at least 1, the 3-bit runs are 2 pixels or longer.
    if (back(2) < 2 || back(3) < 2 || back(4) < 2 || back(5) < 2) return false;
    const int threes = back(2) + back(3) + back(4) + back(5);
    const double pitch = threes / 12.0;
    if (pitch < 0.8 || pitch > 3.6) return false;
    const auto near = [&](int length, double bits) { return std::abs(length - bits * pitch) <= 1.05 + 0.25 * bits * pitch; };
    if (!near(back(1), 1) || !near(back(2), 3) || !near(back(3), 3) || !near(back(4), 3) || !near(back(5), 3)) return false;
    // The middles of the 3-bit runs keep the strip's black and white apart, unlike most
    // pictures; a row that mixes the marker with the row above or below it is lighter or
    // darker as a whole, but keeps them apart.
    int end = x - back(1);
    int lightest = 765, darkest = 0, whitest = 0, blackest = 765;
    for (int k = 2; k <= 5; ++k) {
        const int sum = sumAt(end - (back(k) + 1) / 2);
        if (k % 2 == 0) {
            lightest = std::min(lightest, sum);
            whitest = std::max(whitest, sum);
        } else {
            darkest = std::max(darkest, sum);
            blackest = std::min(blackest, sum);
        }
        end -= back(k);
    }
    if (lightest - darkest < 765 * 30 / 100 || whitest < 765 * 55 / 100 || blackest > 765 * 45 / 100) return false;
    // Bits 8 to 17 lie before the 3-bit runs: a 2-bit black run first, then anything.
    int middle = 0;
    for (int k = 6; k + 1 < 15 && k + 1 < runCount; ++k) {
        middle += back(k);
        if (middle > 10 * pitch + 1.5 + 0.1 * 10 * pitch) return false;
        // Run k is black (odd k) and would be bits 8-9; run k + 1 white bits 4-7, behind a long black run.
        if (k % 2 == 0 || !near(back(k), 2)) continue;
        if (std::abs(middle - 10 * pitch) > 1.5 + 0.1 * 10 * pitch) continue;
        if (!near(back(k + 1), 4) || back(k + 2) < 3 * pitch - 1) continue;
        start = x - threes - back(1) - middle - back(k + 1);
        return true;
    }
    return false;
}

// The same in a picture row that mixes the marker with a darker row: the greyed bits 12 to
// 17 may join the black run of bits 18 to 20. Bits 21 to 29 give the pitch, and bit 4 is
// looked for 17 bits before bit 21: a 4-bit white run behind a long black one.
template <typename SumAt>
bool DarkenedMarkerStart(const int* ring, int runCount, int x, SumAt&& sumAt, int& start) {
    const auto back = [&](int k) { return ring[(runCount - k) & 15]; };  // k = 1: the newest
    if (runCount < 7) return false;
    if (back(2) < 2 || back(3) < 2 || back(4) < 2) return false;
    // Bits 21 to 29 give the pitch.
    const double pitch = (back(2) + back(3) + back(4)) / 9.0;
    if (pitch < 0.8 || pitch > 3.6) return false;
    const auto near = [&](int length, double bits) { return std::abs(length - bits * pitch) <= 1.05 + 0.25 * bits * pitch; };
    if (!near(back(1), 1) || !near(back(2), 3) || !near(back(3), 3) || !near(back(4), 3)) return false;
    if (back(5) < 2.25 * pitch - 1.05 || back(5) > 9 * pitch + 1.05 + 0.25 * 9 * pitch) return false;
    // The middles of the 3-bit runs keep the strip's black and white apart, unlike most
    // pictures; a row that mixes the marker with the row above or below it is lighter or
    // darker as a whole, but keeps them apart.
    int end = x - back(1);
    int lightest = 765, darkest = 0, whitest = 0, blackest = 765;
    for (int k = 2; k <= 4; ++k) {
        const int sum = sumAt(end - (back(k) + 1) / 2);
        if (k % 2 == 0) {
            lightest = std::min(lightest, sum);
            whitest = std::max(whitest, sum);
        } else {
            darkest = std::max(darkest, sum);
            blackest = std::min(blackest, sum);
        }
        end -= back(k);
    }
    // Bits 18 to 20 end the black run before bit 21.
    const int sum = sumAt(std::max(end - back(5), end - static_cast<int>(1.5 * pitch + 0.5)));
    darkest = std::max(darkest, sum);
    blackest = std::min(blackest, sum);
    if (lightest - darkest < 765 * 30 / 100 || whitest < 765 * 55 / 100 || blackest > 765 * 45 / 100) return false;
    // Bit 4 starts 17 bits before bit 21: a white run of about 4 bits there, behind a long
    // black run and before a 2-bit black one.
    const int bit21 = end;
    const double expected = bit21 - 17 * pitch;
    const double slack = 1.5 + 0.12 * 17 * pitch;
    int at = bit21;
    for (int k = 5; k + 1 <= 16 && k + 1 <= runCount; ++k) {
        at -= back(k);  // where run k starts
        if (at < expected - slack) return false;
        if (k % 2 == 1 || std::abs(at - expected) > slack) continue;
        if (!near(back(k), 4) || back(k + 1) < 3 * pitch - 1) continue;
        if (k - 1 > 5 && !near(back(k - 1), 2)) continue;
        start = at;
        return true;
    }
    return false;
}

#if defined(__x86_64__)
// The first `width` / 16 * 16 pixels of a 3-byte row thresholded 16 at a time: the bytes
// sorted into three planes of one channel each, summed and compared in 16 bits. Every x86-64
// processor of the last fifteen years has SSSE3; ThresholdRow asks before it calls this.
__attribute__((target("ssse3"))) int ThresholdRgbVector(const std::uint8_t* row, int width, std::uint8_t* white) {
    // For channel c, the bytes of the 16 pixels' channel c in the three 16-byte loads.
    const auto take = [](int channel, int part) {
        alignas(16) std::int8_t order[16];
        for (int i = 0; i < 16; ++i) {
            const int at = 3 * i + channel - 16 * part;
            order[i] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -1);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(order));
    };
    __m128i orders[3][3];
    for (int c = 0; c < 3; ++c)
        for (int part = 0; part < 3; ++part) orders[c][part] = take(c, part);
    const __m128i zero = _mm_setzero_si128();
    const __m128i level = _mm_set1_epi16(kThreshold - 1);
    const __m128i one = _mm_set1_epi8(1);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(row + 3 * x);
        const __m128i loads[3] = {_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2)};
        __m128i low = zero, high = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128i plane = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(loads[0], orders[c][0]),
                                                            _mm_shuffle_epi8(loads[1], orders[c][1])),
                                               _mm_shuffle_epi8(loads[2], orders[c][2]));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(plane, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(plane, zero));
        }
        const __m128i bright = _mm_packs_epi16(_mm_cmpgt_epi16(low, level), _mm_cmpgt_epi16(high, level));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(white + x), _mm_and_si128(bright, one));
    }
    return x;
}
#endif

// white[x] = 1 where pixel x of the row is white. The 4-byte loop is vector code as the
// compiler writes it (the rows do not overlap `white`); the 3-byte one needs byte shuffles.
template <int Bpp>
void ThresholdRow(const std::uint8_t* __restrict row, int width, std::uint8_t* __restrict white) {
    int x = 0;
#if defined(__x86_64__)
    static const bool vector = __builtin_cpu_supports("ssse3");
    if (Bpp == 3 && vector) x = ThresholdRgbVector(row, width, white);
#endif
    for (; x < width; ++x) white[x] = row[Bpp * x] + row[Bpp * x + 1] + row[Bpp * x + 2] >= kThreshold;
}

// Calls onChange(x, white) at each pixel x of row y whose colour (white or black against
// the middle grey) differs from the pixel before it. The row is thresholded in one pass into
// `white` (one byte a pixel), then its changes are found eight pixels at a time: pictures
// with noise change colour at almost every other pixel, and a branch per pixel costs more
// than the rest of the search.
template <int Bpp, typename F>
void ForEachChange(const PictureReader& reader, int y, std::vector<std::uint8_t>& white, F&& onChange) {
    static_assert(std::endian::native == std::endian::little);
    const int width = reader.Picture().width;
    white.assign(static_cast<std::size_t>(width) + 8, 0);
    ThresholdRow<Bpp>(reader.Row(y), width, white.data());
    for (int x0 = 1; x0 < width; x0 += 8) {
        std::uint64_t now, before;
        std::memcpy(&now, &white[x0], 8);
        std::memcpy(&before, &white[x0 - 1], 8);
        std::uint64_t changes = now ^ before;
        if (width - x0 < 8) changes &= (std::uint64_t{1} << (8 * (width - x0))) - 1;
        while (changes != 0) {
            const int x = x0 + (std::countr_zero(changes) >> 3);
            changes &= changes - 1;
            onChange(x, white[x] != 0);
        }
    }
}

template <int Bpp>
// Looks for the marker along row y: sharp markers go to `found`, markers that a smoothing
// scaler greyed to `greyed`.
void ScanRow(const PictureReader& reader, int y, std::vector<std::uint8_t>& scratch, std::vector<Candidate>& found,
             std::vector<Candidate>& greyed) {
    // The last 16 run lengths, in a ring.
    int ring[16];
    int runCount = 0;
    int runStart = 0;
    // How many runs in a row, up to the newest, are 2 pixels or longer.
    int longRuns = 0;
    ForEachChange<Bpp>(reader, y, scratch, [&](int x, bool now) {
        const int length = x - runStart;
        ring[runCount & 15] = length;
        ++runCount;
        runStart = x;
        const int longBefore = longRuns;
        longRuns = length >= 2 ? longRuns + 1 : 0;
        // A white run starts after the marker's last black run: the 14 runs before it,
        // behind a black run of at least 3 bits, must have the marker's proportions.
        // A greyed marker shows fewer runs: a strip near the picture's left edge may have
        // fewer than 15 before it.
        if (!now) return;
        // Every form of the marker ends in a 1-bit black run behind three 3-bit runs, which
        // are at least 2 pixels long at any scale read: a picture with noise rarely has them,
        // and most changes end here.
        if (longBefore < 3) return;
        // Cheap first test: the marker's 4-bit run and its four 3-bit runs are long.
        const auto run = [&](int i) { return ring[(runCount - 14 + i) & 15]; };
        int start = x;
        if (runCount >= 15 && run(0) >= 3 && run(9) >= 2 && run(10) >= 2 && run(11) >= 2 && run(12) >= 2) {
            int runs[14];
            for (int i = 0; i < 14; ++i) runs[i] = ring[(runCount - 14 + i) & 15];
            double pitch;
            if (RunsMatchMarker(runs, pitch) && ring[(runCount - 15) & 15] >= 3 * pitch - 1) {
                for (int i = 0; i < 14; ++i) start -= runs[i];
                const double edge4 = reader.EdgeAt(start, y);
                const double edge31 = reader.EdgeAt(x, y);
                found.push_back({y, y, edge4, (edge31 - edge4) / kMarkerRunBits});
                return;
            }
        }
        const auto sumAt = [&](int at) { return reader.Sum(at, y); };
        if (BlurredMarkerStart(ring, runCount, x, sumAt, start) || DarkenedMarkerStart(ring, runCount, x, sumAt, start)) {
            const double edge4 = reader.EdgeAt(start, y);
            const double edge31 = reader.EdgeAt(x, y);
            greyed.push_back({y, y, edge4, (edge31 - edge4) / kMarkerRunBits});
        }
    });
}

// Candidates in consecutive rows at the same place are one strip row seen several
// times. Joins the candidates of one row to the groups that reached the row scanned before
// (the row below it: rows are scanned from the bottom up).
void JoinCandidates(std::vector<Candidate>& groups, std::size_t firstNew) {
    for (std::size_t n = firstNew; n < groups.size();) {
        const Candidate c = groups[n];
        auto group = std::find_if(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(firstNew),
                                  [&](const Candidate& g) {
                                      return g.firstRow == c.lastRow + 1 && std::abs(g.edge4 - c.edge4) <= 1.5 &&
                                             std::abs(g.pitch - c.pitch) <= 0.15 * g.pitch;
                                  });
        if (group == groups.begin() + static_cast<std::ptrdiff_t>(firstNew)) {
            ++n;
            continue;
        }
        group->firstRow = c.lastRow;
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

// How a scaler spreads one frame pixel over the picture: pixel repetition (a box), or the
// usual smoothing kernels, in frame pixels (the picture is at least as big as the frame).
enum class Kernel { Box, Triangle, CatmullRom, Mitchell, Lanczos };
constexpr Kernel kKernels[] = {Kernel::Box, Kernel::Triangle, Kernel::CatmullRom, Kernel::Mitchell, Kernel::Lanczos};
constexpr int kMaxTaps = 7;

double Sinc(double x) {
    constexpr double kPi = 3.14159265358979323846;
    return std::abs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

double KernelWeight(Kernel kernel, double t) {
    t = std::abs(t);
    switch (kernel) {
    case Kernel::Triangle:
        return t < 1 ? 1 - t : 0;
    case Kernel::CatmullRom:
        if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
        return t < 2 ? -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2 : 0;
    case Kernel::Mitchell:
        if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3) / 6;
        return t < 2 ? (-7.0 / 3 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3) / 6 : 0;
    case Kernel::Lanczos:
        return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
    default:
        return t <= 0.5 ? 1 : 0;
    }
}

// The Lanczos weights of columns first to last for a pixel at column u, written to w: for a
// whole i, sin(pi (u - i)) is sin(pi u) turned by the sign of i, and sin(pi (u - i) / 3) follows
// from sin and cos of pi u / 3 and the six angles pi i / 3, so a pixel needs two sines, not two
// for each column it sees.
void LanczosWeights(double u, int first, int last, float* w) {
    constexpr double kPi = 3.14159265358979323846;
    static const double kSinSixth[6] = {0, std::sin(kPi / 3), std::sin(2 * kPi / 3), 0, -std::sin(kPi / 3), -std::sin(2 * kPi / 3)};
    static const double kCosSixth[6] = {1, 0.5, -0.5, -1, -0.5, 0.5};
    const double sinU = std::sin(kPi * u);
    const double sinThird = std::sin(kPi * u / 3), cosThird = std::cos(kPi * u / 3);
    for (int i = first; i <= last; ++i) {
        const double t = u - i;
        if (std::abs(t) >= 3) {
            w[i - first] = 0;
        } else if (std::abs(t) < 1e-9) {
            w[i - first] = 1;
        } else {
            const int sixth = ((i % 6) + 6) % 6;
            const double sinT = (i % 2 == 0 ? 1 : -1) * sinU;
            const double sinT3 = sinThird * kCosSixth[sixth] - cosThird * kSinSixth[sixth];
            w[i - first] = static_cast<float>(3 * sinT * sinT3 / (kPi * kPi * t * t));
        }
    }
}

double KernelReach(Kernel kernel) {
    switch (kernel) {
    case Kernel::Box: return 0.5;
    case Kernel::Triangle: return 1;
    case Kernel::Lanczos: return 3;
    default: return 2;
    }
}

// A place to read a strip at: the column grid and the picture rows around the strip.
struct Geometry {
    double left = 0, pitch = 0;
    double middle = 0;   // picture y of the centre of strip row 3
    double rowStep = 0;  // picture rows per strip row, signed
};

// What a read found: the packet, how sure its least sure bit was, the strip's rows.
struct Reading {
    CodeStripPacket packet;
    double margin = 0;
    double error = 0;  // how far the picture is from the model, summed over the rows read
    Geometry geometry;
    int rows[3] = {};
};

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

// Reads the strip at a given geometry by modelling the picture: each picture pixel of the
// rows around the strip is a mix of the strip's bits through the scaler's kernel across,
// and of the three strip rows (and the picture beyond them) down, with weights fitted per
// picture row. The bits are chosen to explain the pixels best, the kernel that explains
// them best is kept, and then each bit must be clearly better than its opposite: the
// pixels that see it must lie much nearer the picture its value predicts than the picture
// the other value would give. A bit that no pixel sees clearly fails the read.
class ModelRead {
public:
    ModelRead(const PictureReader& reader, RowValues& values) : m_reader(reader), m_values(values) {}

    // Reads the strip at `g`; with `start` the bits start from that packet instead of from
    // the picture's rows thresholded.
    // The picture pixels a read at `g` looks at: rows y0 to y1 and columns x0 to x1, both
    // exclusive; false when they do not lie inside the picture.
    static bool Region(const Geometry& g, const StripPicture& picture, int& y0, int& y1, int& x0, int& x1) {
        if (g.pitch < CStripDecoder::kMinScale || g.pitch > CStripDecoder::kMaxScale) return false;
        if (g.left < 0 || g.left + kColumns * g.pitch > picture.width) return false;
        // Picture rows whose centres lie within the strip rows' span and a pitch beyond.
        const double top = g.middle - 1.5 * std::abs(g.rowStep) - 1.0 * g.pitch;
        const double bottom = g.middle + 1.5 * std::abs(g.rowStep) + 1.0 * g.pitch;
        y0 = static_cast<int>(std::ceil(top - 0.5));
        y1 = static_cast<int>(std::floor(bottom - 0.5)) + 1;
        if (y0 < 0 || y1 > picture.height || y1 - y0 < 3) return false;
        x0 = static_cast<int>(std::ceil(g.left - 0.5));
        x1 = static_cast<int>(std::ceil(g.left + kColumns * g.pitch - 0.5));
        return x0 >= 0 && x1 <= picture.width && x1 - x0 >= kColumns;
    }

    bool Read(const Geometry& g, const CodeStripPacket* start, Reading& out) {
        int y0, y1;
        if (!Region(g, m_reader.Picture(), y0, y1, m_x0, m_x1)) return false;
        m_ys.clear();
        for (int y = y0; y < y1; ++y) m_ys.push_back(y);
        m_g = g;
        m_middle = g.middle;
        const int nx = m_x1 - m_x0;
        m_v.assign(m_ys.size() * static_cast<std::size_t>(nx), 0);
        for (std::size_t r = 0; r < m_ys.size(); ++r) {
            const float* row = m_values.Row(m_ys[r]);
            std::copy(row + m_x0, row + m_x1, m_v.begin() + static_cast<std::ptrdiff_t>(r * nx));
        }

        m_guessed = start == nullptr;
        if (start != nullptr) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(start);
            for (int i = 0; i < kRows * kColumns; ++i) m_bits[i / kColumns][i % kColumns] = (bytes[i >> 3] >> (7 - (i & 7))) & 1;
        } else {
            // The first guess of the bits comes from the picture rows nearest the strip rows'
            // centres as given; the place that the model then fits tells which rows those are.
            bool plausible = StartBits();
            BestShape();
            if (std::abs(m_middle - m_g.middle) > 0.04) {
                const double fitted = m_middle;
                m_g.middle = fitted;
                plausible = StartBits();
                m_middle = fitted;
            }
            if (!plausible) return false;
        }
        for (int round = 0; round < 6; ++round) {
            // BestShape leaves the taps of the kernel it chose.
            if ((round == 0 && start != nullptr) || (round == 2 && start == nullptr)) BestShape();
            ComputeMixes();
            FitRows();
            ComputeResiduals();
            if (Sweep() == 0 && round >= 1) break;
        }
        ComputeMixes();
        out.error = FitRows();
        ComputeResiduals();
        double margin = 0;
        if (!Sure(margin)) return false;

        auto* bytes = reinterpret_cast<std::uint8_t*>(&out.packet);
        std::memset(bytes, 0, sizeof out.packet);
        for (int i = 0; i < kRows * kColumns; ++i)
            if (m_bits[i / kColumns][i % kColumns]) bytes[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
        if (!out.packet.IsValid()) return false;
        out.margin = margin;
        out.geometry = g;
        out.geometry.middle = m_middle;
        for (int j = 0; j < kRows; ++j) out.rows[j] = static_cast<int>(std::floor(m_middle + (j - 1) * g.rowStep));
        return true;
    }

private:
    struct RowFit {
        double c = 0, w[kRows] = {0, 0, 0};
        double beyond = 1;  // share of the picture beyond the strip in the row
        double weight = 0;  // 1 / residual variance; 0 for a row that shows no strip
    };

    // First guess: each strip row thresholded at the picture row nearest its centre.
    bool StartBits() {
        const int nx = m_x1 - m_x0;
        for (int j = 0; j < kRows; ++j) {
            const double centre = m_g.middle + (j - 1) * m_g.rowStep;
            std::size_t best = 0;
            for (std::size_t r = 1; r < m_ys.size(); ++r)
                if (std::abs(m_ys[r] + 0.5 - centre) < std::abs(m_ys[best] + 0.5 - centre)) best = r;
            for (int i = 0; i < kColumns; ++i) {
                const int x = std::clamp(static_cast<int>(std::floor(m_g.left + (i + 0.5) * m_g.pitch)), m_x0, m_x1 - 1);
                m_bits[j][i] = m_v[best * nx + (x - m_x0)] >= 0.5f;
            }
        }
        // The marker is known.
        int wrong = 0;
        for (int i = 0; i < kMarkerBits; ++i) {
            const std::uint8_t bit = (CodeStripPacket::kMarker[i / 8] >> (7 - i % 8)) & 1;
            wrong += m_bits[0][i] != bit;
            m_bits[0][i] = bit;
        }
        return wrong <= 8;
    }

    // The taps of every picture column: the strip columns its pixel mixes, and how much.
    void SetKernel(Kernel kernel) {
        const int nx = m_x1 - m_x0;
        const double reach = KernelReach(kernel);
        m_first.assign(static_cast<std::size_t>(nx), 0);
        m_count.assign(static_cast<std::size_t>(nx), 0);
        m_weights.assign(static_cast<std::size_t>(nx) * kMaxTaps, 0);
        m_seenFrom.assign(kColumns, nx);
        m_seenTo.assign(kColumns, -1);
        for (int k = 0; k < nx; ++k) {
            const double u = (m_x0 + k + 0.5 - m_g.left) / m_g.pitch - 0.5;
            int first, last;
            if (kernel == Kernel::Box) {
                first = last = static_cast<int>(std::floor(u + 0.5));
                // A pixel centred on the boundary of two columns shows either, as the
                // scaler's rounding has it: it tells nothing.
                const double within = u + 0.5 - first;
                if (within < kBoxTie || within > 1 - kBoxTie) {
                    m_first[k] = first;
                    m_count[k] = 0;
                    continue;
                }
            } else {
                first = static_cast<int>(std::floor(u - reach)) + 1;
                last = static_cast<int>(std::ceil(u + reach)) - 1;
            }
            last = std::min(last, first + kMaxTaps - 1);
            double sum = 0;
            float* w = &m_weights[static_cast<std::size_t>(k) * kMaxTaps];
            if (kernel == Kernel::Lanczos) {
                LanczosWeights(u, first, last, w);
                for (int i = first; i <= last; ++i) sum += w[i - first];
            } else {
                for (int i = first; i <= last; ++i) sum += w[i - first] = static_cast<float>(KernelWeight(kernel, u - i));
            }
            for (int i = first; i <= last; ++i) {
                w[i - first] = static_cast<float>(w[i - first] / sum);
                if (i >= 0 && i < kColumns && std::abs(w[i - first]) > 1e-4f) {
                    m_seenFrom[i] = std::min(m_seenFrom[i], k);
                    m_seenTo[i] = std::max(m_seenTo[i], k);
                }
            }
            m_first[k] = first;
            m_count[k] = last - first + 1;
        }
    }

    double Bit(int j, int i) const { return i < 0 || i >= kColumns ? 0.5 : m_bits[j][i]; }

    // Each strip row as the kernel spreads it along a picture row.
    void ComputeMixes() {
        const int nx = m_x1 - m_x0;
        // The row's bits with grey beyond both ends, so that no tap needs a test.
        constexpr int kPad = kMaxTaps + 1;
        std::array<double, kColumns + 2 * kPad> padded;
        for (int j = 0; j < kRows; ++j) {
            padded.fill(0.5);
            std::copy(m_bits[j].begin(), m_bits[j].end(), padded.begin() + kPad);
            const double* bits = padded.data() + kPad;
            m_mix[j].resize(static_cast<std::size_t>(nx));
            for (int k = 0; k < nx; ++k) {
                const float* w = &m_weights[static_cast<std::size_t>(k) * kMaxTaps];
                const int first = m_first[k];
                double v = 0;
                if (first >= -kPad && first + m_count[k] <= kColumns + kPad)
                    for (int t = 0; t < m_count[k]; ++t) v += w[t] * bits[first + t];
                else
                    for (int t = 0; t < m_count[k]; ++t) v += w[t] * Bit(j, first + t);
                m_mix[j][k] = static_cast<float>(v);
            }
        }
    }

    // Fits each picture row as a constant (the picture beyond the strip, on average) plus
    // a gain times the strip rows mixed down by the kernel at the row's place.
    // Looks at every `step`th picture column only (a quicker comparison of shapes).
    double FitRows(int step = 1) {
        Gather(step);
        return FitGathered();
    }

    // The sums that FitRows needs, over the columns it looks at: per picture row those of its
    // values, their squares and their products with each strip row's mix; for all rows those
    // of the mixes and their products. A row's fit and error follow from them at any place of
    // the strip, so the place can be searched without going over the pixels again.
    void Gather(int step) {
        const int nx = m_x1 - m_x0;
        m_rowSums.assign(m_ys.size(), RowSums{});
        m_mixSum = {0, 0, 0};
        m_mixProducts = {};
        m_used = 0;
        for (int k = 0; k < nx; k += step) {
            if (m_count[k] == 0) continue;
            ++m_used;
            const double m[kRows] = {m_mix[0][k], m_mix[1][k], m_mix[2][k]};
            for (int i = 0; i < kRows; ++i) {
                m_mixSum[i] += m[i];
                for (int j = i; j < kRows; ++j) m_mixProducts[i][j] += m[i] * m[j];
            }
        }
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < i; ++j) m_mixProducts[i][j] = m_mixProducts[j][i];
        for (std::size_t r = 0; r < m_ys.size(); ++r) {
            RowSums& sums = m_rowSums[r];
            const float* v = &m_v[r * nx];
            for (int k = 0; k < nx; k += step) {
                if (m_count[k] == 0) continue;
                const double value = v[k];
                sums.v += value;
                sums.vv += value * value;
                sums.vm[0] += value * m_mix[0][k];
                sums.vm[1] += value * m_mix[1][k];
                sums.vm[2] += value * m_mix[2][k];
            }
        }
    }

    // FitRows from the gathered sums, at the present place and kernel.
    double FitGathered() {
        m_fit.assign(m_ys.size(), RowFit{});
        if (m_used == 0) return 0;
        const double reach = KernelReach(m_kernel);
        const double n = m_used;
        double total = 0;
        for (std::size_t r = 0; r < m_ys.size(); ++r) {
            RowFit& fit = m_fit[r];
            // Where the row's centre lies in strip rows (strip row j centred at j).
            const double u = (m_ys[r] + 0.5 - m_middle) / m_g.rowStep + 1;
            double kappa[kRows], all = 0;
            int first, last;
            if (m_kernel == Kernel::Box) {
                first = last = static_cast<int>(std::floor(u + 0.5));
            } else {
                first = static_cast<int>(std::floor(u - reach)) + 1;
                last = static_cast<int>(std::ceil(u + reach)) - 1;
            }
            for (int j = first; j <= last; ++j) {
                const double k = KernelWeight(m_kernel, u - j);
                all += k;
                if (j >= 0 && j < kRows) kappa[j] = k;
            }
            for (int j = 0; j < kRows; ++j) kappa[j] = j >= first && j <= last && all != 0 ? kappa[j] / all : 0;
            // Scalers keep black and white: the strip's part is known; the rest of the row is
            // the picture beyond the strip, whose share of the row is known too.
            const RowSums& sums = m_rowSums[r];
            const double beyond = 1 - kappa[0] - kappa[1] - kappa[2];
            double kappaMix = 0, kappaValueMix = 0, kappaProducts = 0;
            for (int i = 0; i < kRows; ++i) {
                kappaMix += kappa[i] * m_mixSum[i];
                kappaValueMix += kappa[i] * sums.vm[i];
                for (int j = 0; j < kRows; ++j) kappaProducts += kappa[i] * kappa[j] * m_mixProducts[i][j];
            }
            const double rest = sums.v - kappaMix;
            fit.c = std::clamp(rest / n, std::min(0.0, beyond), std::max(0.0, beyond));
            fit.beyond = beyond;
            for (int j = 0; j < kRows; ++j) fit.w[j] = kappa[j];
            // The sum of (value - c - kappa . mix) squared, multiplied out.
            const double error = std::max(0.0, sums.vv + n * fit.c * fit.c + kappaProducts - 2 * fit.c * sums.v -
                                                   2 * kappaValueMix + 2 * fit.c * kappaMix);
            total += error;
            const double variance = std::max(error / n, kNoiseFloor * kNoiseFloor);
            const double strongest = std::max({std::abs(fit.w[0]), std::abs(fit.w[1]), std::abs(fit.w[2])});
            fit.weight = strongest >= 0.1 ? 1 / variance : 0;
        }
        return total;
    }

    double Predict(const RowFit& fit, int k) const {
        return fit.c + fit.w[0] * m_mix[0][k] + fit.w[1] * m_mix[1][k] + fit.w[2] * m_mix[2][k];
    }

    // The kernel, and the strip's place down to a fraction of a row, under which the
    // present bits explain the picture best.
    void BestShape() {
        double bestError = -1;
        Kernel bestKernel = Kernel::Triangle;
        double bestMiddle = m_g.middle;
        const auto tryShape = [&](Kernel kernel, double middle) {
            m_middle = middle;
            const double error = FitGathered();
            // Only a clearly better fit moves away from the sharpest kernel and the place found.
            if (bestError < 0 || error < 0.98 * bestError - 1e-6) {
                bestError = error;
                bestKernel = kernel;
                bestMiddle = middle;
            }
        };
        // Every kernel at a few places, then the best one at places in between.
        for (Kernel kernel : kKernels) {
            m_kernel = kernel;
            SetKernel(kernel);
            ComputeMixes();
            Gather(kShapeStep);
            for (double shift : {0.0, -0.3, 0.3, -0.6, 0.6}) tryShape(kernel, m_g.middle + shift);
            // Bits guessed from the picture's rows fit the shape less well: finer places for them.
            if (m_guessed)
                for (double shift : {-0.15, 0.15, -0.45, 0.45}) tryShape(kernel, m_g.middle + shift);
        }
        m_kernel = bestKernel;
        SetKernel(bestKernel);
        ComputeMixes();
        Gather(kShapeStep);
        const double coarse = bestMiddle;
        if (m_guessed)
            for (double shift : {-0.05, 0.05, -0.1, 0.1}) tryShape(bestKernel, coarse + shift);
        else
            for (double shift : {-0.075, 0.075, -0.15, 0.15}) tryShape(bestKernel, coarse + shift);
        m_kernel = bestKernel;
        m_middle = bestMiddle;
    }

    // The residuals of column k (picture less model) in every row the fit weighs.
    void ComputeResiduals(int k) {
        const int nx = m_x1 - m_x0;
        for (std::size_t r : m_weighed) m_residual[r * nx + k] = m_v[r * nx + k] - Predict(m_fit[r], k);
    }
    void ComputeResiduals() {
        const int nx = m_x1 - m_x0;
        m_weighed.clear();
        for (std::size_t r = 0; r < m_fit.size(); ++r)
            if (m_fit[r].weight != 0) m_weighed.push_back(r);
        m_residual.resize(m_v.size());
        for (int k = 0; k < nx; ++k) ComputeResiduals(k);
    }

    // For bit (j, i): how much the weighted squared error grows when it flips (`gain`), and
    // how much it would grow on a picture that fits exactly (`span`).
    void FlipCost(int j, int i, double& gain, double& span) const {
        const int nx = m_x1 - m_x0;
        const double change = m_bits[j][i] ? -1.0 : 1.0;
        gain = span = 0;
        for (int k = m_seenFrom[i]; k <= m_seenTo[i]; ++k) {
            const int t = i - m_first[k];
            if (t < 0 || t >= m_count[k]) continue;
            const double tap = m_weights[static_cast<std::size_t>(k) * kMaxTaps + t] * change;
            for (std::size_t r : m_weighed) {
                const RowFit& fit = m_fit[r];
                const double d = fit.w[j] * tap;
                const double residual = m_residual[r * nx + k];
                gain += fit.weight * (d * d - 2 * d * residual);
                span += fit.weight * d * d;
            }
        }
    }

    // One pass over the bits, flipping each that the picture fits better flipped.
    int Sweep() {
        int flips = 0;
        for (int j = 0; j < kRows; ++j) {
            for (int i = j == 0 ? kMarkerBits : 0; i < kColumns; ++i) {
                double gain, span;
                FlipCost(j, i, gain, span);
                if (gain >= 0) continue;
                m_bits[j][i] ^= 1;
                ++flips;
                // Keep the mixes current for the bits that follow.
                const double change = m_bits[j][i] ? 1.0 : -1.0;
                for (int k = m_seenFrom[i]; k <= m_seenTo[i]; ++k) {
                    const int t = i - m_first[k];
                    if (t >= 0 && t < m_count[k]) {
                        m_mix[j][k] += static_cast<float>(m_weights[static_cast<std::size_t>(k) * kMaxTaps + t] * change);
                        ComputeResiduals(k);
                    }
                }
            }
        }
        return flips;
    }

    // Every bit clearly decided, and every strip row seen plainly in some picture row.
    bool Sure(double& margin) const {
        for (int j = 0; j < kRows; ++j) {
            bool seen = false;
            for (const RowFit& fit : m_fit)
                seen = seen || (fit.weight > 0 && fit.w[j] >= 0.35 && fit.w[j] * fit.w[j] * fit.weight >= 16);
            if (!seen) return false;
        }
        // No pixel of a row that shows only the strip is far from what the bits predict: a
        // strip pixel that shows the other colour is damage, never corrected.
        const int nx = m_x1 - m_x0;
        for (std::size_t r = 0; r < m_fit.size(); ++r) {
            const RowFit& fit = m_fit[r];
            if (fit.weight == 0 || std::abs(fit.beyond) > kPlainRow) continue;
            for (int k = 0; k < nx; ++k)
                if (m_count[k] != 0 && std::abs(m_v[r * nx + k] - Predict(fit, k)) > kMaxMiss + std::abs(fit.beyond)) {
                    return false;
                }
        }
        margin = 1e9;
        for (int j = 0; j < kRows; ++j)
            for (int i = j == 0 ? kMarkerBits : 0; i < kColumns; ++i) {
                double gain, span;
                FlipCost(j, i, gain, span);
                if (span <= 0 || gain < kMinGain || gain < kMinShare * span) return false;
                margin = std::min(margin, gain);
            }
        return true;
    }

    // Rows with at most this share of the picture beyond the strip are checked pixel by
    // pixel, and none of their pixels may miss the model by more than kMaxMiss (plus that share).
    static constexpr double kPlainRow = 0.2;
    static constexpr double kMaxMiss = 0.3;
    // How near a column boundary a pixel centre counts as on it, in columns.
    static constexpr double kBoxTie = 1e-4;
    // The kernel and the strip's place are chosen on every this many picture columns.
    static constexpr int kShapeStep = 2;
    // Noise that every picture has (rounding, compression), in value units.
    static constexpr double kNoiseFloor = 0.03;
    // A flipped bit must cost at least this much (in noise units squared) ...
    static constexpr double kMinGain = 30;
    // ... and at least this share of what it would cost on an exact picture.
    static constexpr double kMinShare = 0.5;

    const PictureReader& m_reader;
    RowValues& m_values;
    Geometry m_g;
    Kernel m_kernel = Kernel::Triangle;
    double m_middle = 0;  // the centre of strip row 3 as fitted
    bool m_guessed = false;  // the bits started from the picture's rows, not from a packet
    std::vector<int> m_ys;
    int m_x0 = 0, m_x1 = 0;
    std::vector<float> m_v;  // picture values, row by row of m_ys, columns m_x0 to m_x1
    std::array<std::array<std::uint8_t, kColumns>, kRows> m_bits{};
    std::vector<int> m_first, m_count;
    std::vector<float> m_weights;
    std::vector<int> m_seenFrom, m_seenTo;
    std::array<std::vector<float>, kRows> m_mix;
    std::vector<RowFit> m_fit;
    std::vector<std::size_t> m_weighed;  // the rows whose fit has a weight
    std::vector<double> m_residual;      // picture less model, as m_v, in those rows
    // The sums gathered for FitGathered.
    struct RowSums {
        double v = 0, vv = 0, vm[kRows] = {0, 0, 0};
    };
    std::vector<RowSums> m_rowSums;
    std::array<double, kRows> m_mixSum{};
    std::array<std::array<double, kRows>, kRows> m_mixProducts{};
    int m_used = 0;
};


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

// A 64-bit fingerprint of the picture's pixels in rows y0 to y1 and columns x0 to x1 (FNV-1a
// over eight bytes at a time).
std::uint64_t Fingerprint(const StripPicture& picture, int y0, int y1, int x0, int x1) {
    std::uint64_t hash = 14695981039346656037ull;
    const int bpp = picture.BytesPerPixel();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* b = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride + x0 * bpp;
        const std::uint8_t* end = b + (x1 - x0) * bpp;
        for (; end - b >= 8; b += 8) {
            std::uint64_t word;
            std::memcpy(&word, b, 8);
            hash = (hash ^ word) * 1099511628211ull;
            hash ^= hash >> 29;
        }
        for (; b < end; ++b) hash = (hash ^ *b) * 1099511628211ull;
    }
    return hash;
}

// Modelling is the slow part: a search gets at most 80 model reads, and at most the work of
// 80 at a scale of 2 (in picture pixels modelled); then it ends without a strip. A decoder's
// first picture may use them all; each later one at most 4 of them, and 4 at a scale of 2: a
// search that needs more goes on in the pictures that follow (a viewer shows nearly the same
// picture for many frames), so a watched window costs no more than about 4 model reads a
// picture once its first picture is searched.
constexpr int kSearchModels = 80;
constexpr int kPictureModels = 4;
constexpr double ModelWork(double pitch) { return kColumns * pitch * 5 * pitch; }

// A model read kept for the pictures that follow, with the fingerprint of the pixels it read:
// it counts in a later picture only where those pixels are the same.
struct KeptRead {
    std::optional<Reading> reading;
    std::uint64_t pixels = 0;
    unsigned picture = 0;  // the picture it was last checked in
};

// The attempts of a search besides the model's (thresholds at many grids, the blend reads)
// cost too: in a later picture at most this much of them, in model reads at a scale of 2, and
// once a picture this much more for a place (or its pixels) that the decoder meets for the
// first time, so that a strip that shows up in a watched window, or in a picture that changes
// all the time, is read about as soon as in a first picture. A blend read costs about a
// fifth of a model read, a threshold read about a thousandth.
constexpr double kPictureAttempts = 2.0;
constexpr double kNewPlaceAttempts = 4.0;
constexpr std::size_t kMetPlaces = 32;
constexpr double kBlendedCost = 0.2;
constexpr double kThresholdCost = 0.001;

// A place where the marker was seen, as rows and rounded grid, and the fingerprint of the
// pixels around it: the same place showing the same pixels in the next picture has the same
// key.
using CandidateKey = std::array<long, 5>;

// What a search that goes on over several pictures keeps from one to the next.
struct SearchMemory {
    bool going = false;
    unsigned picture = 0;  // counts the pictures searched
    int modelsLeft = kSearchModels;
    double workLeft = kSearchModels * ModelWork(2.0);
    // By whole-width grid (width, left, middle, direction) and whether it was read from scratch.
    std::map<std::array<long, 5>, KeptRead> reads;
    // The places tried to the end, passed over in the pictures that follow; the one that a
    // picture's budget stopped, and how many of its attempts were made by then: the next
    // picture goes on from there instead of trying them again.
    std::vector<CandidateKey> done;
    std::optional<CandidateKey> stopped;
    int stoppedAt = 0;
    // The one place whose grids the model reads from scratch.
    std::optional<CandidateKey> scratch;
    // The last places met, in this search or the ones before: a place met again gets no
    // extra attempts.
    std::vector<CandidateKey> met;
    // The places that a whole scan of the rows found, in the order they were read, and the
    // fingerprint of the picture: the same picture again needs no new scan. Kept from one
    // search to the next while no strip is found.
    struct Scan {
        std::uint64_t pixels = 0;
        std::vector<Candidate> sharp, greyed;
    };
    std::optional<Scan> scan;

    void Start() {
        going = true;
        modelsLeft = kSearchModels;
        workLeft = kSearchModels * ModelWork(2.0);
        reads.clear();
        done.clear();
        stopped.reset();
        scratch.reset();
    }
};

class StripSearch {
public:
    // `pictureModels` model reads for this picture; `attempts` of the other work (unbounded
    // when negative).
    StripSearch(const PictureReader& reader, CodeStripPacket& packet, SearchMemory& memory, int pictureModels,
                double attempts)
        : m_reader(reader), m_values(reader), m_model(reader, m_values), m_memory(memory),
          m_pictureModels(pictureModels), m_pictureWork(pictureModels * ModelWork(2.0)), m_attemptsLeft(attempts),
          m_packet(packet) {}

    // The picture's share of model reads is spent: the search goes on in the next picture.
    bool PictureSpent() const { return m_pictureSpent; }

    bool Try(const StripLocation& location) {
        return m_reader.ReadPacket(location, m_packet) && Accept(location);
    }
    const StripLocation& Found() const { return m_found; }

    // While set, `packet` read at the location being tried counts without the model: it was
    // made sure of there before.
    void Known(const CodeStripPacket* packet) { m_known = packet; }

    // Reads the strip at a known location, also when a smoothing scaler blended it.
    bool TryBlended(const StripLocation& location) {
        return Try(location) || ReadBlended(location);
    }

    // Reads the strip whose marker was seen at `candidate`. A place that this search tried to
    // the end in an earlier picture is passed over; one that a picture's budget stopped goes
    // on from the attempt it stopped in.
    bool FromCandidate(const Candidate& candidate) {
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

private:
    // The attempts at one place, in a fixed order.
    bool Attempts(const Candidate& candidate) {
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

    // Counts one attempt of `cost` at the present place: false when an earlier picture made
    // it, or when this picture's budget is spent.
    bool Attempt(double cost) {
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

    // This picture's budget is spent: the search goes on in the next picture, from the attempt
    // being made.
    void Stop() {
        if (!m_pictureSpent) m_stoppedAt = m_attempt;
        m_pictureSpent = true;
    }

    // The grids a display scaler can have drawn near `l`: it draws the frame at a whole width
    // and place, so the pitch is a width / 320 and column 0 starts 4 pitches from a whole
    // pixel (or half a pixel from one, for scalers that align pixel corners instead of
    // centres). Widths within one of l's, turned about the marker's middle; places within a
    // pixel; the nearest first.
    static std::vector<Geometry> WholeWidthGrids(const StripLocation& l) {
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

    // Takes one model read at `grid` from the picture's and the search's budgets; false when
    // either is spent.
    bool Spend(const Geometry& grid) {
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

    // The model's read at `grid` (from `start`, or from scratch when it is null), taken from
    // this search's earlier reads of the same pixels where there is one; null when the budget
    // is spent.
    const std::optional<Reading>* ModelAt(const Geometry& grid, const CodeStripPacket* start) {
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

    // Where no threshold reads a good packet (a smoothing scaler with ringing), the model
    // reads the whole-width grids near `start` from scratch. Kept only when some grid reads
    // a good packet with every bit clearly decided and every grid that reads one agrees.
    bool ModelledFromScratch(const StripLocation& start) {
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

    // The packet read at `l` is kept only when its check value is right and the picture,
    // modelled through the scaler's kernel at that grid or at the whole-width grid nearest
    // it, reads the same packet with every bit clearly decided.
    bool Accept(const StripLocation& l) {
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
                    if (Attempt(kThresholdCost) && bits.Read(l, m_packet) && Accept(l)) return true;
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

    // The marker's 27 bits fix the pitch only loosely where a smoothing scaler moved their
    // edges; the whole strip row fixes it well. Every colour change along the row lies on a
    // column boundary, so the boundaries' spacing is the period at which the changes line up
    // best (their phases, taken at that period, add up most). Tried at the pitches of whole
    // frame widths within 12 % of the marker's; the phase at the best one gives the grid's
    // place to within a column, and the marker's fit chooses the column. False when no
    // period stands out.
    bool TunePitch(const Candidate& candidate, StripLocation& location) const {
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

    // Fits the column grid to the marker's edges in one row.
    bool FitMarker(const Candidate& candidate, int y, StripLocation& location) const {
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
    RowValues m_values;
    ModelRead m_model;
    SearchMemory& m_memory;
    const CodeStripPacket* m_known = nullptr;
    CandidateKey m_key{};  // the place being tried
    int m_step = 0;        // its attempts counted so far
    int m_skipTo = 0;      // the attempts an earlier picture made there
    int m_attempt = 0;     // the attempt being made
    int m_stoppedAt = -1;  // the attempt during which this picture's budget ran out
    int m_pictureModels;
    double m_pictureWork;
    double m_attemptsLeft;
    bool m_newPlace = false;  // a place new to the search has had its extra attempts
    bool m_pictureSpent = false;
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

struct CStripDecoder::Carried {
    SearchMemory memory;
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
