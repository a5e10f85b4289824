// The media graph's own cost per frame: the test camera running free (a frame time of
// 100 ns, so it never waits) through a pass-through transform into a null renderer,
// against the cost of painting the picture alone. Wall time and process CPU time per
// frame are reported; the difference to the painting is the graph's share.
#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

#include "platform/dshow/DShow.h"
#include "platform/dshow/NullRenderer.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"
#include "platform/dshow/tests/TestFilters.h"

using namespace testing_support;

namespace {

// This clock counts the CPU time of every thread in the process, so work on the graph's streaming
// threads is included even while the benchmark's own thread sleeps. The value only has meaning as
// a difference of two readings.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each iteration builds a fresh graph, but only the stretch from Run to the last awaited frame is
// timed, so creating and connecting filters stays out of the result.
void BM_GraphFrame(benchmark::State& state) {
    const LONG width = static_cast<LONG>(state.range(0));
    const LONG height = static_cast<LONG>(state.range(1));
    constexpr LONG kFrames = 300;
    double cpuTotal = 0;
    long framesTotal = 0;
    for (auto _ : state) {
        CComPtr<IGraphBuilder> graph;
        DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        CComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        CComPtr<IBaseFilter> camera;
        DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera));
        auto transform = MakeFilter<CPassThroughTransform>(nullptr);
        // The concrete class behind sink, kept because the wait below polls FramesRendered, which
        // IBaseFilter does not offer.
        CNullRenderer* renderer = nullptr;
        HRESULT hr = S_OK;
        auto sink = MakeFilter(&renderer, nullptr, &hr);
        graph->AddFilter(camera, L"Camera");
        graph->AddFilter(transform, L"Transform");
        graph->AddFilter(sink, L"Null");
        CComPtr<IAMStreamConfig> config;
        // The format has to be set before Connect, since connecting the pins settles the media
        // type they stream.
        PinOf(camera, PINDIR_OUTPUT)->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
        CMediaType format = MakeRgb24Type(width, height, 1);
        if (FAILED(config->SetFormat(&format)) ||
            FAILED(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(transform, PINDIR_INPUT))) ||
            FAILED(graph->Connect(PinOf(transform, PINDIR_OUTPUT), PinOf(sink, PINDIR_INPUT)))) {
            state.SkipWithError("graph not built");
            return;
        }
        // The CPU span opens just before the wall clock's and closes after Stop, so it also covers
        // stopping the graph, which the wall time leaves out.
        double cpuBefore = CpuSeconds();
        auto began = std::chrono::steady_clock::now();
        control->Run();
        while (renderer->FramesRendered() < kFrames) std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto elapsed = std::chrono::steady_clock::now() - began;
        // The wait looks only every 200 us, so the count can be past 300 by now. Dividing by the
        // real count keeps the figure per frame: 0.156 s for 312 frames gives 0.5 ms.
        LONG frames = renderer->FramesRendered();
        control->Stop();
        cpuTotal += CpuSeconds() - cpuBefore;
        framesTotal += frames;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count() / frames);
    }
    // A mean over all iterations, weighted by their frames: 1.5 s of CPU for 1500 frames gives 1
    // ms.
    state.counters["cpu_ms_per_frame"] = cpuTotal * 1000.0 / static_cast<double>(framesTotal);
}
// Manual time makes the library use SetIterationTime. The iteration count is fixed because each
// one reports a single frame's time while running 300 or more, so an automatic choice would build
// far too many graphs.
BENCHMARK(BM_GraphFrame)->Args({320, 240})->Args({640, 480})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PaintOnly(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true);
    // Rows are padded to 4 bytes: 320 pixels give 7680 bits, so 960 bytes a row and 230400 for 240
    // rows.
    std::vector<BYTE> frame(static_cast<size_t>(WIDTHBYTES(width * 24)) * static_cast<size_t>(height));
    REFERENCE_TIME time = 0;
    for (auto _ : state) {
        painter.Paint(frame.data(), width, height, WIDTHBYTES(width * 24), time);
        // In units of 100 ns, a step of about 33.3 ms, or 30 frames a second.
        time += 333333;
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_PaintOnly)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMillisecond);

// The pass-through's copy alone, for comparison.
void BM_FrameCopy(benchmark::State& state) {
    // No row padding is needed, as 320 x 3 and 640 x 3 are already multiples of 4.
    std::vector<BYTE> a(static_cast<size_t>(state.range(0) * state.range(1) * 3)), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_FrameCopy)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
