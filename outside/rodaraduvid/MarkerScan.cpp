#include "outside/rodaraduvid/MarkerScan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "outside/rodaraduvid/StripMarks.h"

namespace rodaraduvid {

namespace {

inline bool RunsMatchMarker(const int* runs, double& pitch) {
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

// The levels of the middles of a marker's 3-bit runs. They keep the strip's black and white
// apart, unlike most pictures; a row that mixes the marker with the row above or below it is
// lighter or darker as a whole, but keeps them apart.
struct RunLevels {
    int lightest = 765, darkest = 0, whitest = 0, blackest = 765;

    void AddWhite(int sum) {
        lightest = std::min(lightest, sum);
        whitest = std::max(whitest, sum);
    }
    void AddBlack(int sum) {
        darkest = std::max(darkest, sum);
        blackest = std::min(blackest, sum);
    }
    bool Apart() const {
        return lightest - darkest >= 765 * 30 / 100 && whitest >= 765 * 55 / 100 && blackest <= 765 * 45 / 100;
    }
};

// Runs 2 to `last` back from the newest (even ones white), which end at `end`; `end` moves to
// where the last of them starts.
template <typename Back, typename SumAt>
RunLevels LevelsOfThreeBitRuns(const Back& back, int last, SumAt& sumAt, int& end) {
    RunLevels levels;
    for (int k = 2; k <= last; ++k) {
        const int sum = sumAt(end - (back(k) + 1) / 2);
        if (k % 2 == 0)
            levels.AddWhite(sum);
        else
            levels.AddBlack(sum);
        end -= back(k);
    }
    return levels;
}

// A smoothing scaler between 1 and about 1.4 greys the marker's alternating bits 12 to 17,
// and a fixed threshold then sees them as any runs. The runs around them still show: a
// 4-bit white run after a long black one, a 2-bit black run, then any runs up to bit 18,
// then the 3-bit runs and the last black bit. `ring` holds the last run lengths, the newest
// ending at x; finds where marker bit 4 starts.
template <typename SumAt>
inline bool BlurredMarkerStart(const int* ring, int runCount, int x, SumAt&& sumAt, int& start) {
    const auto back = [&](int k) { return ring[(runCount - k) & 15]; };  // k = 1: the newest
    if (runCount < 9) return false;
    // Quick test first: at a scale of at least 1, the 3-bit runs are 2 pixels or longer.
    if (back(2) < 2 || back(3) < 2 || back(4) < 2 || back(5) < 2) return false;
    const int threes = back(2) + back(3) + back(4) + back(5);
    const double pitch = threes / 12.0;
    if (pitch < 0.8 || pitch > 3.6) return false;
    const auto near = [&](int length, double bits) { return std::abs(length - bits * pitch) <= 1.05 + 0.25 * bits * pitch; };
    if (!near(back(1), 1) || !near(back(2), 3) || !near(back(3), 3) || !near(back(4), 3) || !near(back(5), 3)) return false;
    int end = x - back(1);
    const RunLevels levels = LevelsOfThreeBitRuns(back, 5, sumAt, end);
    if (!levels.Apart()) return false;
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
// looked for 17 bits before bit 21: a 4-bit white run behind a long black one. Kept out of the
// scan's loop: it runs only where the other tests failed, and written into the loop it makes
// the scan of every row about a fifth slower.
template <typename SumAt>
[[gnu::noinline]] bool DarkenedMarkerStart(const int* ring, int runCount, int x, SumAt&& sumAt, int& start) {
    const auto back = [&](int k) { return ring[(runCount - k) & 15]; };  // k = 1: the newest
    if (runCount < 7) return false;
    if (back(2) < 2 || back(3) < 2 || back(4) < 2) return false;
    // Bits 21 to 29 give the pitch.
    const double pitch = (back(2) + back(3) + back(4)) / 9.0;
    if (pitch < 0.8 || pitch > 3.6) return false;
    const auto near = [&](int length, double bits) { return std::abs(length - bits * pitch) <= 1.05 + 0.25 * bits * pitch; };
    if (!near(back(1), 1) || !near(back(2), 3) || !near(back(3), 3) || !near(back(4), 3)) return false;
    if (back(5) < 2.25 * pitch - 1.05 || back(5) > 9 * pitch + 1.05 + 0.25 * 9 * pitch) return false;
    int end = x - back(1);
    RunLevels levels = LevelsOfThreeBitRuns(back, 4, sumAt, end);
    // Bits 18 to 20 end the black run before bit 21.
    levels.AddBlack(sumAt(std::max(end - back(5), end - static_cast<int>(1.5 * pitch + 0.5))));
    if (!levels.Apart()) return false;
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
inline __attribute__((target("ssse3"))) int ThresholdRgbVector(const std::uint8_t* row, int width, std::uint8_t* white) {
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
inline void ThresholdRow(const std::uint8_t* __restrict row, int width, std::uint8_t* __restrict white) {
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
inline void ForEachChange(const PictureReader& reader, int y, std::vector<std::uint8_t>& white, F&& onChange) {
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

}  // namespace

template <int Bpp>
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

template void ScanRow<3>(const PictureReader&, int, std::vector<std::uint8_t>&, std::vector<Candidate>&,
                         std::vector<Candidate>&);
template void ScanRow<4>(const PictureReader&, int, std::vector<std::uint8_t>&, std::vector<Candidate>&,
                         std::vector<Candidate>&);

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

}  // namespace rodaraduvid
