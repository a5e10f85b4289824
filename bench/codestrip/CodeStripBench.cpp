// Per-frame cost of stamping a strip and of finding and reading one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "dezuzevov/Dezuzevov.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "outside/rodaraduvid/tests/StripSweep.h"
#include "outside/rodaraduvid/tests/TestPicture.h"

namespace {

using namespace testing_support;

void BM_Encode(benchmark::State& state) {
    std::mt19937 random(1);
    LinkBlockBytes block = RandomBlock(random);
    TestPicture frame(320, 240);
    frame.FillRandom(random);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Encode(block.data(), frame.Data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Encode);

// A fresh decoder for every frame: nothing is remembered.
void DecodeFresh(benchmark::State& state, const TestPicture& picture, const LinkBlockBytes& expected) {
    LinkBlockBytes out{};
    for (auto _ : state) {
        CStripDecoder decoder;
        if (!decoder.Decode(picture.View(), out.data()) || out != expected) state.SkipWithError("strip not read");
    }
}

// One decoder for all frames, as the peer link runs it.
void DecodeTracked(benchmark::State& state, const TestPicture& picture, const LinkBlockBytes& expected) {
    LinkBlockBytes out{};
    CStripDecoder decoder;
    for (auto _ : state)
        if (!decoder.Decode(picture.View(), out.data()) || out != expected) state.SkipWithError("strip not read");
}

void BM_DecodeFrame(benchmark::State& state) {
    std::mt19937 random(2);
    const LinkBlockBytes block = RandomBlock(random);
    DecodeFresh(state, EncodedFrame(block, random), block);
}
BENCHMARK(BM_DecodeFrame);

// The 640 x 480 picture of a chat window showing the frame upright (top-down, the strip in its
// bottom rows) or bottom-up, scaled by `factor`, with a plain background around it.
TestPicture WindowPicture(const LinkBlockBytes& block, double factor, ScaleFilter filter, std::mt19937& random,
                          bool upright = true) {
    TestPicture frame = EncodedFrame(block, random);
    if (upright) frame.FlipRows();
    const TestPicture scaled = frame.Scaled(factor, filter);
    TestPicture window(640, 480);
    window.FillGradient();
    window.Paste(scaled, (640 - scaled.Width()) / 2, (480 - scaled.Height()) / 3);
    return window;
}

void BM_FindInWindow(benchmark::State& state) {
    std::mt19937 random(3);
    const LinkBlockBytes block = RandomBlock(random);
    const ScaleFilter filter = state.range(1) ? ScaleFilter::Bilinear : ScaleFilter::Nearest;
    DecodeFresh(state, WindowPicture(block, state.range(0) / 100.0, filter, random), block);
    state.SetLabel("goal: under 2 ms");
}
BENCHMARK(BM_FindInWindow)
    ->ArgNames({"scale%", "smooth"})
    ->Args({160, 0})
    ->Args({170, 1})
    ->Args({107, 0})
    ->Args({190, 1})
    ->Unit(benchmark::kMicrosecond);

// The same with the frame shown bottom-up: the strip is in the window's top rows, and the
// search goes through all the rows below it first.
void BM_FindInBottomUpWindow(benchmark::State& state) {
    std::mt19937 random(3);
    const LinkBlockBytes block = RandomBlock(random);
    const ScaleFilter filter = state.range(1) ? ScaleFilter::Bilinear : ScaleFilter::Nearest;
    DecodeFresh(state, WindowPicture(block, state.range(0) / 100.0, filter, random, false), block);
}
BENCHMARK(BM_FindInBottomUpWindow)
    ->ArgNames({"scale%", "smooth"})
    ->Args({160, 0})
    ->Args({190, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_TrackInWindow(benchmark::State& state) {
    std::mt19937 random(4);
    const LinkBlockBytes block = RandomBlock(random);
    DecodeTracked(state, WindowPicture(block, 1.6, ScaleFilter::Bilinear, random), block);
}
BENCHMARK(BM_TrackInWindow);

// The worst case per frame: a strip that shows the marker but cannot be read (one bit of a
// checked byte turned): after its first frame the decoder spends its model budget a few
// reads per frame, then gives up and starts again. One decoder for all frames, as the peer
// link runs it; the first frame's whole search is spread over the frames measured.
// Smoothed, scaled by state.range(0) / 100, in the 640 x 480 picture.
void BM_RejectDamagedStrip(benchmark::State& state) {
    std::mt19937 random(5);
    TestPicture frame = EncodedFrame(RandomBlock(random), random);
    std::uint8_t* pixel = frame.Pixel(4 + (58 - 39) * 8 + 3, 3);
    for (int ch = 0; ch < 3; ++ch) pixel[ch] ^= 0xFF;
    frame.FlipRows();
    const TestPicture scaled = frame.Scaled(state.range(0) / 100.0, ScaleFilter::Bilinear);
    TestPicture window(std::max(640, scaled.Width()), std::max(480, scaled.Height()));
    window.FillGradient();
    window.Paste(scaled, (window.Width() - scaled.Width()) / 2, (window.Height() - scaled.Height()) / 3);
    LinkBlockBytes out{};
    CStripDecoder decoder;
    for (auto _ : state)
        if (decoder.Decode(window.View(), out.data())) state.SkipWithError("a damaged strip was read");
    state.SetLabel("goal: a few ms per frame");
}
BENCHMARK(BM_RejectDamagedStrip)->ArgName("scale%")->Arg(120)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_RejectWindowWithoutStrip(benchmark::State& state) {
    TestPicture window(640, 480);
    window.FillGradient();
    LinkBlockBytes out{};
    for (auto _ : state) {
        CStripDecoder decoder;
        if (decoder.Decode(window.View(), out.data())) state.SkipWithError("strip found in an empty picture");
    }
}
BENCHMARK(BM_RejectWindowWithoutStrip)->Unit(benchmark::kMicrosecond);

// The large sweep: pictures as viewers show the peer's frames (every sweep scale, our own and
// ImageMagick's scalers, random borders and backgrounds), each read with a fresh decoder.
// Reports the share read, the wrong blocks, and the time per picture.
void BM_Sweep(benchmark::State& state) {
    const auto pictures = MakeSweep(SweepScales(), static_cast<int>(state.range(0)), true, 77);
    SweepTally tally;
    for (auto _ : state) tally = RunSweep(pictures);
    state.counters["pictures"] = static_cast<double>(pictures.size());
    state.counters["read%"] = 100.0 * tally.read / static_cast<double>(pictures.size());
    state.counters["wrong"] = tally.wrong;
    for (const auto& [scaler, counts] : tally.byScaler)
        state.counters["read% " + scaler] = 100.0 * counts.first / counts.second;
    // Seconds per picture: the rate of pictures, inverted.
    state.counters["s/picture"] =
        benchmark::Counter(static_cast<double>(pictures.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("goal: read% >= 97, wrong 0");
}
BENCHMARK(BM_Sweep)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
