// The PipeWire bridge's costs.
//  - BM_Convert: one 640x480 picture into each format the node offers.
//  - BM_BridgeAt640x480x30: the whole path as a user runs it, in folders of its own: a
//    PipeWire daemon, dezodu-pipeline publishing the test camera at 640x480, 30 frames per
//    second, dovivcam-pipewire, and a PipeWire consumer in this process linked to the node.
//    Counters: bridge_cpu_percent (goal < 3 % of one core), bridge_idle_cpu_percent (the same
//    with the node offered but no program streaming, before the consumer comes), latency_ms (median, from the
//    moment the writer published a frame, seen in the hand-over header, to its arrival at
//    the consumer; goal < one frame, 33.3 ms) and consumer_fps.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jovixcam/pipewire/CamFrameConverter.h"
#include "jovixserv/engine/records/CamFrameHeader.h"
#include "platform/kernel/FileMapping.h"
#include "testing/PipeWireConsumer.h"
#include "testing/PipeWireDaemon.h"
#include "testing/WaitFor.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Format = CCamFrameConverter::Format;
using testing_support::PipeWireConsumer;
using testing_support::PipeWireDaemon;
using testing_support::WaitFor;

void BM_Convert(benchmark::State& state) {
    const auto format = static_cast<Format>(state.range(0));
    std::vector<std::uint8_t> source(CCamFrameConverter::SourceStride(640) * 480, 0x5A);
    std::vector<std::uint8_t> target(CCamFrameConverter::FrameBytes(format, 640, 480));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CCamFrameConverter::Convert(format, source.data(), 640, 480, target.data());
        benchmark::DoNotOptimize(target.data());
    }
    const double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                            static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["share_at_30fps_percent"] = perFrame * 30 * 100;
}
BENCHMARK(BM_Convert)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("bgrx_rgbx_yuy2_i420")->Unit(benchmark::kMicrosecond);

std::uint64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

pid_t Spawn(std::vector<std::string> args, const fs::path& output) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void End(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2)) {
        if (c == ' ') fields.push_back(field), field.clear();
        else field += c;
    }
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// When the writer published its frames: the hand-over header's time changes, polled without
// sleeping (the thread only yields). A watcher that sleeps between looks is woken late now and
// then on a loaded machine, sees a publication after the bridge has handed that frame on, and
// the frame would count as a whole frame late.
class HeaderWatch {
public:
    void Start() {
        m_thread = std::thread([this] {
            HANDLE mapping = nullptr;
            const void* view = nullptr;
            std::int64_t last = 0;
            while (!m_stop) {
                if (view == nullptr) {
                    mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP");
                    if (mapping != nullptr) view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(CamFrameHeader));
                }
                if (view != nullptr) {
                    CamFrameHeader header;
                    std::memcpy(&header, view, sizeof header);
                    if (header.time != last && header.frameAddress != 0) {
                        last = header.time;
                        std::lock_guard guard(m_lock);
                        m_published.push_back(Now());
                    }
                }
                std::this_thread::yield();
            }
            if (view != nullptr) UnmapViewOfFile(view);
            if (mapping != nullptr) CloseHandle(mapping);
        });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    size_t Seen() {
        std::lock_guard guard(m_lock);
        return m_published.size();
    }
    // The last publication at or before `t`.
    std::uint64_t PublishedBefore(std::uint64_t t) {
        std::lock_guard guard(m_lock);
        auto it = std::upper_bound(m_published.begin(), m_published.end(), t);
        return it == m_published.begin() ? 0 : *(it - 1);
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::uint64_t> m_published;
};

// What a plain PipeWire consumer of the node "dezodu" sees: the arrival time and the bridge's
// time stamp of every picture.
struct Arrivals {
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> arrivals;  // (arrival, pts)

    void Add(const spa_buffer& picture) {
        const std::uint64_t now = Now();
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(&picture, SPA_META_Header, sizeof(spa_meta_header)));
        std::lock_guard guard(lock);
        arrivals.emplace_back(now, header != nullptr ? static_cast<std::uint64_t>(header->pts) : 0);
    }
};

void BM_BridgeAt640x480x30(benchmark::State& state) {
    char pattern[] = "/tmp/dezodu-pwbench-XXXXXX";
    const fs::path work = mkdtemp(pattern);
    for (const char* name : {"runtime", "data", "config", "state", "cache"}) fs::create_directories(work / name);
    fs::permissions(work / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    setenv("DEZODU_DISPLAY", "headless", 1);
    pid_t grab = Spawn({DOVIVCAM_GRAB, "--register"}, work / "register.log");
    waitpid(grab, nullptr, 0);
    auto daemon = std::make_unique<PipeWireDaemon>(work / "pipewire.log");
    const pid_t writer = Spawn({DEZODU_PIPELINE, "--size", "640x480", "--fps", "30"}, work / "pipeline.log");
    const pid_t bridge = Spawn({DOVIVCAM_PIPEWIRE}, work / "bridge.log");
    auto said = [&](const char* file, const char* text) {
        std::ifstream in(work / file);
        std::string all((std::istreambuf_iterator<char>(in)), {});
        return all.find(text) != std::string::npos;
    };
    Arrivals seen;
    std::unique_ptr<PipeWireConsumer> consumer;
    HeaderWatch watch;
    // While no program streams the bridge reads no frame: its share then.
    double idlePercent = -1;
    if (WaitFor([&] { return said("bridge.log", "\"Dezodu\": 640x480"); }, std::chrono::seconds(120))) {
        const double before = CpuSeconds(bridge);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        idlePercent = (CpuSeconds(bridge) - before) / 4.0 * 100.0;
    }
    if (idlePercent >= 0) {
        const auto arrived = [&](const spa_buffer& picture) { seen.Add(picture); };
        consumer = std::make_unique<PipeWireConsumer>("dezodu-bench-consumer",
                                                      PipeWireConsumer::Handlers{arrived, {}}, /*headerMeta=*/true);
    }
    if (consumer == nullptr || !consumer->Connected()) {
        state.SkipWithError("the bridge did not offer the camera (see its log)");
    } else {
        watch.Start();
        // No session manager runs: the consumer is linked to the node by hand.
        WaitFor([&] { return consumer->LinkFrom("dezodu:out_0"); }, std::chrono::seconds(30));
        WaitFor(
            [&] {
                std::lock_guard guard(seen.lock);
                return seen.arrivals.size() >= 10;
            },
            std::chrono::seconds(30));
        for (auto _ : state) {
            const double cpuBefore = CpuSeconds(bridge);
            size_t first = 0;
            {
                std::lock_guard guard(seen.lock);
                first = seen.arrivals.size();
            }
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(8));
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(elapsed);
            std::vector<double> latencies;
            size_t frames = 0;
            {
                std::lock_guard guard(seen.lock);
                frames = seen.arrivals.size() - first;
                for (size_t i = first; i < seen.arrivals.size(); ++i) {
                    const auto [arrival, pts] = seen.arrivals[i];
                    const std::uint64_t published = watch.PublishedBefore(pts);
                    if (published != 0 && arrival >= published) latencies.push_back((arrival - published) / 1e6);
                }
            }
            std::sort(latencies.begin(), latencies.end());
            state.counters["bridge_cpu_percent"] = (CpuSeconds(bridge) - cpuBefore) / elapsed * 100.0;
            state.counters["bridge_idle_cpu_percent"] = idlePercent;
            state.counters["consumer_fps"] = static_cast<double>(frames) / elapsed;
            state.counters["latency_ms"] = latencies.empty() ? -1 : latencies[latencies.size() / 2];
            state.counters["publications_seen"] = static_cast<double>(watch.Seen());
            state.counters["latency_ms_p95"] = latencies.empty() ? -1 : latencies[latencies.size() * 95 / 100];
        }
        watch.Stop();
    }
    consumer.reset();
    End(bridge);
    End(writer);
    daemon.reset();
    fs::remove_all(work);
}
BENCHMARK(BM_BridgeAt640x480x30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
