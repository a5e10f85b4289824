// The frame hand-over per frame, at 320 x 240 and 640 x 480 with 0, 1 and 4 readers:
//  - HandOver: the time the streaming thread spends in CjvxDest's Receive (publishing,
//    waking the readers, waiting until each has copied the frame and reset its event);
//    counter latency_us: from the call until the last reader had the whole frame copied.
//    Readers are threads of this process (processes:0) or programs of their own
//    (processes:1, this program started again with --reader), reading as the virtual
//    camera does: the header, then the frame in one read out of the writer's arena.
//    The latency splits into wake_us (from the call until the last reader woke: finding
//    the readers, setting their events, the wake-up), copy_us (a reader's header and
//    frame read, on average) and release_us (from the last copy until the call returned:
//    the reset reaching the writer).
//  - Memcpy: a plain copy of the same frame, the floor for one reader's copy.
// The frames lie in the frame arena, as the transform filter's buffers do (the hand-over
// pin's allocator hands them out there). With reader processes at 640 x 480 the label gives
// the goals: latency at most 3 plain copies of the frame + 100 us with one reader; with 4,
// latency at most 250 us and the writer's time (the row's time) under 500 us.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/filters/jvxDest/JvxDest.h"
#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"
#include "jovixserv/pipeline/tests/HandOverReader.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/MediaSample.h"
#include "platform/dshow/MediaType.h"
#include "platform/kernel/FrameArena.h"

extern char** environ;

namespace {

constexpr int kMaxReaders = 4;

std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// When each reader last finished copying a frame, shared with reader processes.
struct CopyTimes {
    std::atomic<std::int64_t> woke[kMaxReaders];
    std::atomic<std::int64_t> done[kMaxReaders];
};

int g_timesFd = -1;
CopyTimes* g_times = nullptr;

void MakeCopyTimes() {
    if (g_times != nullptr) return;
    g_timesFd = memfd_create("handover-bench-times", 0);
    if (g_timesFd < 0 || ftruncate(g_timesFd, sizeof(CopyTimes)) != 0) return;
    void* view = mmap(nullptr, sizeof(CopyTimes), PROT_READ | PROT_WRITE, MAP_SHARED, g_timesFd, 0);
    if (view != MAP_FAILED) g_times = static_cast<CopyTimes*>(view);
}

// A reader process: this program with --reader <index> <fd of the copy times>. It reports
// "ready" on its standard output and reads until its standard input ends.
class ReaderProcess {
public:
    ReaderProcess(const std::string& self, int index) {
        int toChild[2], fromChild[2];
        // Close-on-exec, so that a reader started later does not hold this one's input open.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string indexText = std::to_string(index), fdText = std::to_string(g_timesFd);
        char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--reader"), indexText.data(),
                        fdText.data(), nullptr};
        if (posix_spawn(&m_pid, self.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        char ready[6] = {};
        m_ready = m_pid > 0 && read(fromChild[0], ready, 5) == 5 && std::strcmp(ready, "ready") == 0;
        close(fromChild[0]);
    }
    ~ReaderProcess() {
        close(m_in);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    bool Ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    bool m_ready = false;
};

std::string g_self;

// A plain copy of `size` bytes, the best of a few, in microseconds.
double MemcpyMicroseconds(std::size_t size) {
    std::vector<BYTE> from(size, 1), to(size);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const std::int64_t began = NowNs();
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        best = std::min(best, static_cast<double>(NowNs() - began) / 1000.0);
    }
    return best;
}

// `count` readers, threads of this process or processes of their own.
struct Readers {
    Readers(benchmark::State& state, int count, bool processes) {
        MakeCopyTimes();
        if (g_times == nullptr) {
            state.SkipWithError("no shared memory for the copy times");
            return;
        }
        for (auto& t : g_times->done) t = 0;
        for (int i = 0; i < count; ++i) {
            if (processes) {
                inProcesses.push_back(std::make_unique<ReaderProcess>(g_self, i));
                if (!inProcesses.back()->Ready()) {
                    state.SkipWithError("a reader process did not start");
                    return;
                }
            } else {
                inThreads.push_back(std::make_unique<pipeline_testing::CHandOverReader>(
                    L"bench-" + std::to_wstring(getpid()) + L"-" + std::to_wstring(i),
                    [i](const pipeline_testing::CHandOverReader::Frame& frame) {
                        g_times->woke[i] = frame.wokeNs;
                        g_times->done[i] = NowNs();
                    }));
            }
        }
        ok = true;
    }
    bool ok = false;
    std::vector<std::unique_ptr<pipeline_testing::CHandOverReader>> inThreads;
    std::vector<std::unique_ptr<ReaderProcess>> inProcesses;
};

void BM_HandOver(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    const int readers = static_cast<int>(state.range(1));
    const bool processes = state.range(2) != 0;
    Readers started(state, readers, processes);
    if (!started.ok) return;

    CComPtr<IBaseFilter> filter;
    filter.Attach(CreateDestFilter());
    CjvxDestInputPin* pin = static_cast<CjvxDest*>(static_cast<CBaseFilter*>(filter.p))->InputPin();
    const CMediaType type = MakeRgb24Type(width, height, 333333);
    pin->SetMediaType(&type);
    pin->CompleteConnect(nullptr);

    const long size = static_cast<long>(type.GetSampleSize());
    std::unique_ptr<void, void (*)(void*)> block(platform::FrameArena::Own().Allocate(static_cast<std::size_t>(size)),
                                                 [](void* b) { platform::FrameArena::Own().Free(b); });
    if (!block) {
        state.SkipWithError("no room in the frame arena");
        return;
    }
    auto* frame = static_cast<BYTE*>(block.get());
    for (long i = 0; i < size; ++i) frame[i] = static_cast<BYTE>(i * 31);
    if (processes && width == 640 && readers == 1) {
        char label[96];
        std::snprintf(label, sizeof label, "goal latency <= 3 x memcpy + 100 us = %.0f us",
                      3 * MemcpyMicroseconds(static_cast<std::size_t>(size)) + 100);
        state.SetLabel(label);
    } else if (processes && width == 640 && readers == 4) {
        state.SetLabel("goal latency <= 250 us, writer < 500 us");
    }
    CMediaSample sample(nullptr, frame, size);
    sample.AddRef();  // no allocator: it is never released to 0
    sample.SetActualDataLength(size);

    REFERENCE_TIME start = 0;
    double latencyNs = 0, wakeNs = 0, copyNs = 0, releaseNs = 0;
    std::int64_t late = 0;
    for (auto _ : state) {
        REFERENCE_TIME stop = start + 333333;
        sample.SetTime(&start, &stop);
        start = stop;
        const std::int64_t before = NowNs();
        pin->Receive(&sample);
        const std::int64_t after = NowNs();
        std::int64_t last = before, lastWoke = before;
        for (int i = 0; i < readers; ++i) {
            const std::int64_t done = g_times->done[i].load(), woke = g_times->woke[i].load();
            if (done < before) {
                ++late;  // dropped after the wait bound, or not read
                continue;
            }
            last = std::max(last, done);
            lastWoke = std::max(lastWoke, woke);
            copyNs += static_cast<double>(done - woke) / readers;
        }
        latencyNs += static_cast<double>(last - before);
        wakeNs += static_cast<double>(lastWoke - before);
        releaseNs += static_cast<double>(after - last);
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["latency_us"] = benchmark::Counter(latencyNs / 1000.0, average);
    if (readers > 0) {
        state.counters["wake_us"] = benchmark::Counter(wakeNs / 1000.0, average);
        state.counters["copy_us"] = benchmark::Counter(copyNs / 1000.0, average);
        state.counters["release_us"] = benchmark::Counter(releaseNs / 1000.0, average);
    }
    state.counters["missed"] = static_cast<double>(late);
    state.SetBytesProcessed(state.iterations() * size);
}

// Part of the wake-up: finding the reader windows and their events, per frame; kept:1 is
// what the pin does (events opened once and kept), kept:0 opens every event again.
void BM_CollectReaderEvents(benchmark::State& state) {
    Readers started(state, static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!started.ok) return;
    CComPtr<IBaseFilter> filter;
    filter.Attach(CreateDestFilter());
    CjvxDestInputPin* pin = static_cast<CjvxDest*>(static_cast<CBaseFilter*>(filter.p))->InputPin();
    std::size_t found = 0;
    const bool kept = state.range(2) != 0;
    for (auto _ : state) {
        if (kept) {
            std::vector<HANDLE> events;
            pin->CurrentReaderEvents(events);
            found += events.size();
        } else {
            std::vector<OwnedHandle> events;
            pin->CollectReaderEvents(events);
            found += events.size();
        }
    }
    state.counters["events"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

void BM_Memcpy(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const std::size_t size = static_cast<std::size_t>(width) * 3 * (width * 3 / 4);
    std::vector<BYTE> from(size, 1), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(size));
}

int RunReader(int index, int timesFd) {
    void* view = mmap(nullptr, sizeof(CopyTimes), PROT_READ | PROT_WRITE, MAP_SHARED, timesFd, 0);
    if (view == MAP_FAILED) return 2;
    auto* times = static_cast<CopyTimes*>(view);
    pipeline_testing::CHandOverReader reader(
        L"bench-" + std::to_wstring(getpid()) + L"-" + std::to_wstring(index),
        [times, index](const pipeline_testing::CHandOverReader::Frame& frame) {
            times->woke[index] = frame.wokeNs;
            times->done[index] = NowNs();
        });
    if (!reader.IsReady()) return 3;
    if (write(1, "ready", 5) != 5) return 4;
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}

}  // namespace

BENCHMARK(BM_HandOver)
    ->ArgNames({"width", "readers", "processes"})
    ->ArgsProduct({{320, 640}, {0, 1, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_CollectReaderEvents)
    ->ArgNames({"readers", "processes", "kept"})
    ->ArgsProduct({{1, 4}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->ArgName("width")->Arg(320)->Arg(640)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--reader") == 0) return RunReader(std::atoi(argv[2]), std::atoi(argv[3]));
    g_self = "/proc/self/exe";
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) g_self.assign(path, static_cast<std::size_t>(length));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
