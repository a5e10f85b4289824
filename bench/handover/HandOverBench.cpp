// The frame hand-over between CjvxDest and virtual camera readers in other processes.
//
// BM_HandOver: the time the streaming thread spends in CjvxDest's Receive per frame, with
// 1 or 4 readers, each a process running the virtual camera filter into a sample grabber
// and a null renderer. Receive returns when every reader has copied the frame into its own
// sample and taken it (reset its event), so this is also the writer-to-reader latency of
// the slowest reader. The frames lie in the frame arena, as the transform filter's buffers
// do (the hand-over pin's allocator hands them out there). Each row's label gives its goal:
// at most 3 plain copies of the frame (measured before the row) + 100 us with one reader,
// 250 us with 4 readers at 640 x 480. BM_Memcpy: one plain copy of the frame, the physical
// floor.
//
// Run it with the XDG variables pointing at a folder of its own (no other readers there).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <cstring>
#include <vector>

#include "jovixcam/VirtualCamFilter.h"
#include "platform/dshow/CreateObject.h"
#include "jovixserv/filters/jvxDest/JvxDest.h"
#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"
#include "platform/com/Apartment.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/MediaSample.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/kernel/FrameArena.h"
#include "platform/user/Window.h"

namespace {

using testing_support::PinOf;

// A reader process: the virtual camera running into a null renderer until it is told to stop.
class ReaderProcess {
public:
    ReaderProcess() {
        int ready[2], quit[2];
        if (pipe(ready) != 0 || pipe(quit) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(quit[1]);
            _exit(Run(ready[1], quit[0]));
        }
        close(ready[1]);
        close(quit[0]);
        m_quit = quit[1];
        char byte = 0;
        m_ok = read(ready[0], &byte, 1) == 1 && byte == 'r';
        close(ready[0]);
    }
    ~ReaderProcess() {
        if (m_quit >= 0) {
            // A byte, not the pipe's end: readers forked later hold copies of this pipe.
            [[maybe_unused]] auto n = write(m_quit, "q", 1);
            close(m_quit);
        }
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    bool Ok() const { return m_ok; }

private:
    static int Run(int ready, int quit) {
        CoInitialize(nullptr);
        CComPtr<IBaseFilter> camera, sink;
        const HRESULT hr = CreateObject(
            [](HRESULT* made) { return CVirtualCamFilter::CreateInstance(nullptr, made); }, IID_IBaseFilter, camera);
        CComPtr<IGraphBuilder> graph;
        DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
        graph->AddFilter(camera, L"Dezodu");
        graph->AddFilter(sink, L"Sink");
        if (FAILED(hr) || graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(sink, PINDIR_INPUT)) != S_OK) return 2;
        CComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        if (FAILED(control->Run())) return 3;
        if (write(ready, "r", 1) != 1) return 4;
        char byte = 0;
        [[maybe_unused]] auto n = read(quit, &byte, 1);  // until told
        control->Stop();
        return 0;
    }

    pid_t m_pid = -1;
    int m_quit = -1;
    bool m_ok = false;
};

CMediaType Rgb24(LONG width, LONG height) { return MakeRgb24Type(width, height, 400000); }

// A plain copy of `size` bytes, the best of a few, in microseconds.
double MemcpyMicroseconds(size_t size) {
    std::vector<BYTE> from(size, 1), to(size);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto began = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        const auto took = std::chrono::steady_clock::now() - began;
        best = std::min(best, std::chrono::duration<double, std::micro>(took).count());
    }
    return best;
}

void BM_HandOver(benchmark::State& state) {
    const LONG width = static_cast<LONG>(state.range(0));
    const LONG height = static_cast<LONG>(state.range(1));
    const int readers = static_cast<int>(state.range(2));

    CComPtr<IBaseFilter> filter;
    filter.Attach(CreateDestFilter());
    auto* dest = static_cast<CjvxDest*>(static_cast<CBaseFilter*>(filter.p));
    CjvxDestInputPin* pin = dest->InputPin();
    CMediaType type = Rgb24(width, height);
    pin->SetMediaType(&type);
    pin->CompleteConnect(nullptr);  // announces the size (header and settings) to the readers
    std::vector<std::unique_ptr<ReaderProcess>> processes;
    for (int i = 0; i < readers; ++i) {
        processes.push_back(std::make_unique<ReaderProcess>());
        if (!processes.back()->Ok()) {
            state.SkipWithError("a reader did not start");
            return;
        }
    }
    dest->Run(0);  // after the readers: frame times fall after their stream start

    const long size = static_cast<long>(((width * 3 + 3) & ~3) * height);
    std::unique_ptr<void, void (*)(void*)> block(platform::FrameArena::Own().Allocate(static_cast<size_t>(size)),
                                                 [](void* b) { platform::FrameArena::Own().Free(b); });
    if (!block) {
        state.SkipWithError("no room in the frame arena");
        return;
    }
    auto* frame = static_cast<BYTE*>(block.get());
    std::memset(frame, 0x80, static_cast<size_t>(size));
    if (readers == 1) {
        char label[96];
        std::snprintf(label, sizeof label, "goal <= 3 x memcpy + 100 us = %.0f us",
                      3 * MemcpyMicroseconds(static_cast<size_t>(size)) + 100);
        state.SetLabel(label);
    } else if (readers == 4 && width == 640) {
        state.SetLabel("goal <= 250 us");
    }
    REFERENCE_TIME time = 0;
    for (auto _ : state) {
        CMediaSample sample(nullptr, frame, size);
        sample.AddRef();
        sample.SetActualDataLength(size);
        REFERENCE_TIME start = time, stop = time + 400000;
        time = stop;
        sample.SetTime(&start, &stop);
        const auto began = std::chrono::steady_clock::now();
        pin->Receive(&sample);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    processes.clear();
}
BENCHMARK(BM_HandOver)
    ->Args({320, 240, 1})
    ->Args({320, 240, 4})
    ->Args({640, 480, 1})
    ->Args({640, 480, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0) * 3 * state.range(1));
    std::vector<BYTE> from(size, 1), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
