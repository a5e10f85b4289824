// The one dezodu-service a service benchmark program measures: on loopback, its data in a
// temporary folder, started on first use and never stopped (its threads serve until the
// process ends). RunBenchmarksAndExit is the program's main: it runs the benchmarks, removes
// the folder and ends the process.
#pragma once

#include "service/tests/SoapCaller.h"

namespace service::bench {

class SharedService {
public:
    // The service, started with `config` on the first call (later calls get the same one).
    static testing::RunningService& Get(const ServiceConfig& config = testing::QuickConfig());
    [[noreturn]] static void RunBenchmarksAndExit(int argc, char** argv);
};

}  // namespace service::bench
