#include "platform/audio/TempoDetector.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace platform::audio {
namespace {

constexpr double kRate = TempoDetector::kAnalysisRate;
// aubio's own proportions at 44100 Hz (1024 and 512 samples for the tempo), a quarter here.
constexpr uint_t kWindow = 256;
constexpr uint_t kHop = 64;
// How far (in beats) an onset may sit from the grid and still count as a beat.
constexpr double kGridTolerance = 0.15;
// Fine timing of an onset: the energy over kEnergyWindow samples, searched this far
// (seconds) around aubio's onset time; the onset is where the energy rising to its peak
// crosses kRiseLevel of that peak.
constexpr std::size_t kEnergyWindow = 32;
constexpr double kSearchSpan = 0.03;
constexpr double kRiseLevel = 0.25;
// The tempo is lowered by kMarginSigmas standard errors of the fitted period, and by no
// less than kMinMargin nor more than kMaxMargin (relative).
constexpr double kMarginSigmas = 4;
constexpr double kMinMargin = 0.001;
constexpr double kMaxMargin = 0.01;
// Onsets between the beats that are at least this strong (in energy) against the beats
// are beats of a tempo twice as fast.
constexpr double kEqualBeatLevel = 0.5;

struct AubioDeleter {
    void operator()(aubio_tempo_t* p) const { del_aubio_tempo(p); }
    void operator()(aubio_onset_t* p) const { del_aubio_onset(p); }
    void operator()(fvec_t* p) const { del_fvec(p); }
};
struct SwrFreer {
    void operator()(SwrContext* p) const { swr_free(&p); }
};

// Frames [first, last) mixed to mono (the mean of the channels) at the analysis rate.
std::vector<float> AnalysisSignal(const DecodedAudio& audio, std::uint64_t first, std::uint64_t last) {
    const std::uint32_t channels = audio.channels;
    const float scale = 1.0f / (32768.0f * static_cast<float>(channels));
    auto mix = [&](std::uint64_t from, std::size_t frames, float* out) {
        const std::int16_t* p = audio.samples.data() + from * channels;
        for (std::size_t i = 0; i < frames; ++i) {
            int sum = 0;
            for (std::uint32_t c = 0; c < channels; ++c)
                sum += *p++;
            out[i] = static_cast<float>(sum) * scale;
        }
    };
    if (audio.rate == TempoDetector::kAnalysisRate) {
        std::vector<float> mono(static_cast<std::size_t>(last - first));
        mix(first, mono.size(), mono.data());
        return mono;
    }

    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(TempoDetector::kAnalysisRate), &layout,
                            AV_SAMPLE_FMT_FLT, static_cast<int>(audio.rate), 0, nullptr) < 0)
        return {};
    std::unique_ptr<SwrContext, SwrFreer> swr(raw);
    if (swr_init(swr.get()) < 0)
        return {};
    constexpr std::size_t kChunk = 65536;
    std::vector<float> chunk(kChunk);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(static_cast<double>(last - first) * TempoDetector::kAnalysisRate / audio.rate) + 64);
    // One pass per chunk, and a last one (no input) for what the filter still holds.
    for (std::uint64_t at = first;;) {
        const auto frames = static_cast<int>(std::min<std::uint64_t>(kChunk, last - at));
        if (frames > 0)
            mix(at, static_cast<std::size_t>(frames), chunk.data());
        const int room = swr_get_out_samples(swr.get(), frames) + 64;
        if (room <= 0)
            return {};
        const std::size_t done = out.size();
        out.resize(done + static_cast<std::size_t>(room));
        auto* outData = reinterpret_cast<std::uint8_t*>(out.data() + done);
        const auto* inData = reinterpret_cast<const std::uint8_t*>(chunk.data());
        const int got = swr_convert(swr.get(), &outData, room, frames > 0 ? &inData : nullptr, frames);
        if (got < 0)
            return {};
        out.resize(done + static_cast<std::size_t>(got));
        if (frames == 0)
            break;
        at += static_cast<std::uint64_t>(frames);
    }
    return out;
}

struct Onset {
    double time = -1;  // seconds from the start of the analysed stretch
    double peak = 0;   // the short-time energy at its peak
};

// Times an onset that aubio placed at `coarse` seconds to a fraction of a sample: where the
// short-time energy, rising to its peak near there, crosses a quarter of the peak. A
// negative time when the rise cannot be told (no quiet before the peak).
Onset FineOnset(const std::vector<float>& signal, double coarse) {
    const auto size = static_cast<std::ptrdiff_t>(signal.size());
    const auto from = std::max<std::ptrdiff_t>(0, std::lround((coarse - kSearchSpan) * kRate));
    const auto to = std::min<std::ptrdiff_t>(size - static_cast<std::ptrdiff_t>(kEnergyWindow),
                                             std::lround((coarse + kSearchSpan) * kRate));
    if (from >= to)
        return {};
    // energySum[k]: the energy of the samples from `from` up to from + k.
    std::vector<double> energySum(static_cast<std::size_t>(to - from) + kEnergyWindow + 1);
    for (std::size_t k = 1; k < energySum.size(); ++k) {
        const double v = signal[static_cast<std::size_t>(from) + k - 1];
        energySum[k] = energySum[k - 1] + v * v;
    }
    auto energy = [&](std::ptrdiff_t i) {
        const auto k = static_cast<std::size_t>(i - from);
        return energySum[k + kEnergyWindow] - energySum[k];
    };
    std::ptrdiff_t peak = from;
    for (std::ptrdiff_t i = from; i < to; ++i)
        if (energy(i) > energy(peak))
            peak = i;
    const double level = energy(peak) * kRiseLevel;
    if (!(level > 0))
        return {};
    for (std::ptrdiff_t i = peak; i > from; --i) {
        const double below = energy(i - 1);
        if (below < level) {
            const double above = energy(i);
            const double part = (level - below) / (above - below);
            // The window's end is where the rising energy has arrived.
            return {(static_cast<double>(i - 1) + part + kEnergyWindow) / kRate, energy(peak)};
        }
    }
    return {};
}

struct Fit {
    double period = 0;      // seconds per beat
    double relativeSe = 0;  // standard error of the period, relative to it
    double anchor = 0;      // the time of a beat on the fitted grid
};

struct BeatPoint {
    int run;
    double index;  // beat number within its run
    double time;
};

// Per run, the sums of beat index and time and the count of the points that `keep` admits.
struct RunSums {
    std::vector<double> index;
    std::vector<double> time;
    std::vector<int> count;
};
RunSums SumRuns(const std::vector<BeatPoint>& points, const std::vector<bool>& keep, int runs) {
    const auto size = static_cast<std::size_t>(runs);
    RunSums sums{std::vector<double>(size), std::vector<double>(size), std::vector<int>(size)};
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!keep[i])
            continue;
        const auto r = static_cast<std::size_t>(points[i].run);
        sums.index[r] += points[i].index;
        sums.time[r] += points[i].time;
        ++sums.count[r];
    }
    return sums;
}

// Pooled least-squares slope of time over beat index, one intercept per run, over the
// points that `keep` admits.
Fit FitLine(const std::vector<BeatPoint>& points, const std::vector<bool>& keep, int runs) {
    const auto [sx, sy, n] = SumRuns(points, keep, runs);
    double sxy = 0;
    double sxx = 0;
    int count = 0;
    int usedRuns = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto r = static_cast<std::size_t>(points[i].run);
        if (!keep[i] || n[r] < 2)
            continue;
        const double dx = points[i].index - sx[r] / n[r];
        sxy += dx * (points[i].time - sy[r] / n[r]);
        sxx += dx * dx;
        ++count;
    }
    for (int k : n)
        usedRuns += k >= 2 ? 1 : 0;
    if (count < 6 || sxx <= 0)
        return {};
    const double slope = sxy / sxx;
    double sse = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto r = static_cast<std::size_t>(points[i].run);
        if (!keep[i] || n[r] < 2)
            continue;
        const double e = points[i].time - sy[r] / n[r] - slope * (points[i].index - sx[r] / n[r]);
        sse += e * e;
    }
    const int freedom = count - usedRuns - 1;
    const double se = freedom > 0 ? std::sqrt(sse / freedom / sxx) : slope;
    const auto longest = static_cast<std::size_t>(std::max_element(n.begin(), n.end()) - n.begin());
    const double anchor = (sy[longest] - slope * sx[longest]) / n[longest];
    return {slope, slope > 0 ? se / slope : 0, anchor};
}

// The beat period near `period`: onsets on its grid, in runs of beats without long gaps,
// fitted by one line; points far off the line are left out and the line fitted again.
Fit FitPeriod(const std::vector<double>& onsets, double period) {
    std::vector<BeatPoint> points;
    int runs = 0;
    int runStart = 0;
    auto closeRun = [&] {
        if (points.size() - static_cast<std::size_t>(runStart) < 3)
            points.resize(static_cast<std::size_t>(runStart));
        else
            ++runs;
        runStart = static_cast<int>(points.size());
    };
    for (double t : onsets) {
        if (static_cast<int>(points.size()) == runStart) {
            points.push_back({runs, 0.0, t});
            continue;
        }
        const BeatPoint last = points.back();
        const double beats = (t - last.time) / period;
        const double whole = std::round(beats);
        if (beats > 4.5) {
            closeRun();
            points.push_back({runs, 0.0, t});
        } else if (whole >= 1 && std::abs(beats - whole) < kGridTolerance) {
            points.push_back({runs, last.index + whole, t});
        }
        // Onsets between beats are left out.
    }
    closeRun();

    std::vector<bool> keep(points.size(), true);
    Fit fit = FitLine(points, keep, runs);
    for (int pass = 0; pass < 2 && fit.period > 0; ++pass) {
        // Residuals from each run's own line through its mean.
        const auto [sx, sy, n] = SumRuns(points, keep, runs);
        std::vector<double> residual(points.size());
        std::vector<double> sizes;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto r = static_cast<std::size_t>(points[i].run);
            if (n[r] == 0)
                continue;
            residual[i] = points[i].time - sy[r] / n[r] - fit.period * (points[i].index - sx[r] / n[r]);
            if (keep[i])
                sizes.push_back(std::abs(residual[i]));
        }
        if (sizes.empty())
            break;
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
        // Four robust standard deviations, and never less than a millisecond.
        const double limit = std::max(4 * 1.4826 * sizes[sizes.size() / 2], 0.001);
        bool changed = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const bool inside = std::abs(residual[i]) <= limit;
            changed |= keep[i] != inside;
            keep[i] = inside;
        }
        if (!changed)
            break;
        fit = FitLine(points, keep, runs);
    }
    return fit;
}

// The peaks of the onsets on a grid of `period` through `anchor`, and of those halfway
// between its beats.
struct GridOnsets {
    std::vector<double> on;
    std::vector<double> between;
};
GridOnsets OnGrid(const std::vector<Onset>& onsets, double anchor, double period) {
    GridOnsets grid;
    for (const Onset& o : onsets) {
        const double beats = (o.time - anchor) / period;
        const double phase = beats - std::floor(beats);
        if (std::min(phase, 1 - phase) < kGridTolerance)
            grid.on.push_back(o.peak);
        else if (std::abs(phase - 0.5) < kGridTolerance)
            grid.between.push_back(o.peak);
    }
    return grid;
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The beat tracker may settle on half or twice the tempo of a plain pulse; the onsets tell
// which. Twice the fitted tempo when its beats are halved by onsets as strong as the beats
// themselves (off-beats that are clearly weaker, as a hi-hat's between the drums, leave it
// as it is); half of it when every other beat has no onset at all. Otherwise 1.
double OctaveOf(const std::vector<Onset>& onsets, const Fit& fit) {
    const GridOnsets grid = OnGrid(onsets, fit.anchor, fit.period);
    if (grid.on.size() >= 6 && grid.between.size() * 4 >= grid.on.size() * 3 &&
        Median(grid.between) >= kEqualBeatLevel * Median(grid.on))
        return 2;
    const GridOnsets slow = OnGrid(onsets, fit.anchor, fit.period * 2);
    if (slow.on.size() >= 4 && slow.between.size() * 10 <= slow.on.size())
        return 0.5;
    return 1;
}

}  // namespace

double TempoDetector::Detect(const DecodedAudio& audio, std::uint64_t first, std::uint64_t last) const {
    if (audio.rate == 0 || audio.channels == 0 || last <= first || last > audio.Frames())
        return 0;
    std::vector<float> signal = AnalysisSignal(audio, first, last);
    if (signal.size() < kWindow)
        return 0;
    // A faint dither: the onset detector's adaptive threshold does not cope with digital zeros.
    std::uint32_t noise = 12345;
    for (float& v : signal) {
        noise = noise * 1664525u + 1013904223u;
        v += static_cast<float>((static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 2e-5);
    }

    const auto rate = static_cast<uint_t>(kAnalysisRate);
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
    uint_t filled = 0;
    for (std::size_t at = 0; at + kHop <= signal.size(); at += kHop) {
        std::copy_n(signal.data() + at, kHop, onsetIn->data);
        std::copy_n(signal.data() + at, kHop, tempoIn->data + filled);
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

    // aubio's onset times are good to a hop; time them on the energy instead.
    std::vector<Onset> fine;
    std::vector<double> times;
    for (double t : onsets) {
        const Onset o = FineOnset(signal, t);
        if (o.time >= 0 && (times.empty() || o.time > times.back())) {
            fine.push_back(o);
            times.push_back(o.time);
        }
    }

    double margin = kMinMargin;
    const Fit fit = FitPeriod(times, 60.0 / bpm);
    if (fit.period > 0) {
        const double refined = 60.0 / fit.period;
        if (std::abs(refined - bpm) / bpm < 0.08) {
            bpm = refined;
            margin = std::clamp(kMarginSigmas * fit.relativeSe, kMinMargin, kMaxMargin);
            const double octave = OctaveOf(fine, fit);
            if (bpm * octave >= m_minBpm && bpm * octave <= m_maxBpm)
                bpm *= octave;
        }
    }
    return bpm * (1 - margin);
}

}  // namespace platform::audio
