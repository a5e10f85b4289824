/*
 * Keeps one running service in a holder that is never destroyed: the first Get starts it over a
 * temporary folder, and RunBenchmarksAndExit runs the registered benchmarks, deletes that folder
 * and ends the process.
 */
#include "bench/service/SharedService.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "testing/TempDir.h"

namespace service::bench {
namespace {

struct Home {
    std::unique_ptr<testing_support::TempDir> folder = std::make_unique<testing_support::TempDir>();
    std::unique_ptr<testing::RunningService> service;
};

Home& TheHome() {
    static Home* home = new Home;  // lives until the process ends
    return *home;
}

}  // namespace

testing::RunningService& SharedService::Get(const ServiceConfig& config) {
    Home& home = TheHome();
    // Once the service exists, a different `config` has no effect.
    if (!home.service)
        home.service = std::make_unique<testing::RunningService>(home.folder->Path() / "data", config);
    return *home.service;
}

void SharedService::RunBenchmarksAndExit(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removed by hand, since _Exit runs no destructors.
    TheHome().folder.reset();
    std::_Exit(0);  // the shared service keeps running until here
}

}  // namespace service::bench
