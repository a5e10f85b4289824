#include "platform/audio/TempoDetector.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace platform::audio {
namespace {

// The analysis runs on a mono mix at a quarter of the usual rate (11025 Hz at 44100 Hz),
// which keeps onset times to about 6 ms and costs a quarter of the work.
constexpr std::uint32_t kDecimation = 4;
constexpr uint_t kWindow = 256;
constexpr uint_t kHop = 64;
// How far (in beats) an onset may sit from the grid and still count as a beat.
constexpr double kGridTolerance = 0.15;
constexpr double kSafetyFactor = 0.999;

struct AubioDeleter {
    void operator()(aubio_tempo_t* p) const { del_aubio_tempo(p); }
    void operator()(aubio_onset_t* p) const { del_aubio_onset(p); }
    void operator()(fvec_t* p) const { del_fvec(p); }
};

// Pooled least-squares slope of time over beat index, one intercept per run.
double FitPeriod(const std::vector<double>& onsets, double period) {
    double sxy = 0;
    double sxx = 0;
    int points = 0;
    std::vector<std::pair<double, double>> run;  // (beat index, time)
    auto closeRun = [&] {
        if (run.size() >= 3) {
            double mx = 0, my = 0;
            for (auto [x, y] : run) {
                mx += x;
                my += y;
            }
            mx /= static_cast<double>(run.size());
            my /= static_cast<double>(run.size());
            for (auto [x, y] : run) {
                sxy += (x - mx) * (y - my);
                sxx += (x - mx) * (x - mx);
            }
            points += static_cast<int>(run.size());
        }
        run.clear();
    };
    for (double t : onsets) {
        if (run.empty()) {
            run.emplace_back(0.0, t);
            continue;
        }
        const auto [lastIndex, lastTime] = run.back();
        const double beats = (t - lastTime) / period;
        const double whole = std::round(beats);
        if (beats > 4.5) {
            closeRun();
            run.emplace_back(0.0, t);
        } else if (whole >= 1 && std::abs(beats - whole) < kGridTolerance) {
            run.emplace_back(lastIndex + whole, t);
        }
        // Onsets between beats are left out.
    }
    closeRun();
    if (points < 6 || sxx <= 0)
        return 0;
    return sxy / sxx;
}

}  // namespace

double TempoDetector::Detect(const DecodedAudio& audio, std::uint64_t first, std::uint64_t last) const {
    if (audio.rate == 0 || audio.channels == 0 || last <= first || last > audio.Frames())
        return 0;
    const std::uint32_t step = audio.rate >= 32000 ? kDecimation : audio.rate >= 16000 ? 2 : 1;
    const uint_t rate = audio.rate / step;
    std::unique_ptr<aubio_tempo_t, AubioDeleter> tempo(new_aubio_tempo("default", kWindow, kHop * 2, rate));
    std::unique_ptr<aubio_onset_t, AubioDeleter> onset(new_aubio_onset("hfc", kWindow, kHop, rate));
    std::unique_ptr<fvec_t, AubioDeleter> tempoIn(new_fvec(kHop * 2));
    std::unique_ptr<fvec_t, AubioDeleter> onsetIn(new_fvec(kHop));
    std::unique_ptr<fvec_t, AubioDeleter> out(new_fvec(1));
    if (!tempo || !onset || !tempoIn || !onsetIn || !out)
        return 0;
    aubio_onset_set_minioi_s(onset.get(), static_cast<smpl_t>(60.0 / m_maxBpm / 2));
    aubio_onset_set_silence(onset.get(), -110);

    std::vector<double> onsets;
    const std::uint32_t channels = audio.channels;
    const double scale = 1.0 / (32768.0 * channels);
    // A faint dither: the onset detector's adaptive threshold does not cope with digital zeros.
    std::uint32_t noise = 12345;
    uint_t filled = 0;
    const double mixScale = scale / step;
    for (std::uint64_t frame = first; frame + kHop * step <= last; frame += kHop * step) {
        const std::int16_t* p = audio.samples.data() + frame * channels;
        for (uint_t i = 0; i < kHop; ++i) {
            int sum = 0;
            for (std::uint32_t k = 0; k < step; ++k, p += channels)
                for (std::uint32_t c = 0; c < channels; ++c)
                    sum += p[c];
            noise = noise * 1664525u + 1013904223u;
            const double dither = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 2e-5;
            const smpl_t v = static_cast<smpl_t>(sum * mixScale + dither);
            onsetIn->data[i] = v;
            tempoIn->data[filled + i] = v;
        }
        aubio_onset_do(onset.get(), onsetIn.get(), out.get());
        if (out->data[0] != 0)
            onsets.push_back(aubio_onset_get_last_s(onset.get()));
        filled += kHop;
        if (filled == kHop * 2) {
            aubio_tempo_do(tempo.get(), tempoIn.get(), out.get());
            filled = 0;
        }
    }
    double bpm = aubio_tempo_get_bpm(tempo.get());
    if (!(bpm > 0) || onsets.size() < 4)
        return 0;
    while (bpm < m_minBpm)
        bpm *= 2;
    while (bpm > m_maxBpm)
        bpm /= 2;
    const double period = FitPeriod(onsets, 60.0 / bpm);
    if (period > 0) {
        const double refined = 60.0 / period;
        if (std::abs(refined - bpm) / bpm < 0.08)
            bpm = refined;
    }
    return bpm * kSafetyFactor;
}

}  // namespace platform::audio
