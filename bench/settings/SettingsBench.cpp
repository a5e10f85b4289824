// Settings reads and writes through the registry store, and the text codings.
// Runs in a private, temporary configuration folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "jovixserv/common/Base64.h"
#include "jovixserv/common/Md5.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"

static void BM_RegGetString(benchmark::State& state) {
    // Stored before timing starts, so that the loop reads a value that exists.
    RegSetString("LibraryPath", "/home/user/Music");
    for (auto _ : state) benchmark::DoNotOptimize(RegGetString("LibraryPath"));
}
BENCHMARK(BM_RegGetString);

static void BM_RegGetStringMachineFallback(benchmark::State& state) {
    // No benchmark here writes this name and the configuration folder starts out empty, so the
    // read finds no value stored by this program.
    for (auto _ : state) benchmark::DoNotOptimize(RegGetString("missing"));
}
BENCHMARK(BM_RegGetStringMachineFallback);

static void BM_RegSetString(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RegSetString("camera", "1"));
}
BENCHMARK(BM_RegSetString);

static void BM_ScrambleRoundTrip(benchmark::State& state) {
    const std::string password = "correct horse battery";
    for (auto _ : state) benchmark::DoNotOptimize(UnscrambleString(ScrambleString(password)));
}
BENCHMARK(BM_ScrambleRoundTrip);

static void BM_Md5OfString(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    // The caller owns the returned buffer. Freeing it in the loop keeps memory from growing with
    // the iterations, and its cost is part of the time.
    for (auto _ : state) free(Md5OfString(text.c_str()));
    // Gives throughput: 1,000 iterations over 32 characters count as 32,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5OfString)->Arg(32)->Arg(1 << 16);

int main(int argc, char** argv) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/dezodu-settings-bench-XXXXXX";
    // Stopping here means that no benchmark runs against the user's own settings.
    if (mkdtemp(folder) == nullptr) return 1;
    // Has to come before the benchmarks run, as their writes would otherwise land in the user's
    // configuration.
    setenv("XDG_CONFIG_HOME", folder, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
