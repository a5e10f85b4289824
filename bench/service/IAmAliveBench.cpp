// IAmAlive calls per second against dezodu-service on loopback, through a plain HTTP
// client (one keep-alive connection, or a new connection per call), and the SOAP
// exchange alone without HTTP.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include "bench/service/SharedService.h"
#include "service/tests/SoapCaller.h"

namespace {

using namespace service;

using bench::SharedService;

// Members are initialised in the order they are declared, and each later one needs an earlier one:
// the login needs the running service, and the envelope carries the session that login returned.
// Reordering them would read a member before it is set.
struct Fixture {
    testing::RunningService& service = SharedService::Get();
    std::string session = service.SignUpAndLogin("bench");
    std::string body = testing::BuildEnvelope("IAmAlive", {}, session);
    httplib::Headers headers{{"SOAPAction", "\"" + SoapAction("IAmAlive") + "\""}};
};

// Built on the first call and then shared, so the account is signed up once. The benchmarks call
// this before their timing loops, which keeps service start and login out of the measured time.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_IAmAliveKeepAlive(benchmark::State& state) {
    Fixture& f = Shared();
    httplib::Client client(f.service.Url());
    client.set_keep_alive(true);
    // Without this, small writes on the reused connection could wait for the peer's
    // acknowledgement, and that delay would be measured too.
    client.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto res = client.Post(std::string(kServicePath), f.headers, f.body, "text/xml; charset=utf-8");
        if (!res || res->status != 200) state.SkipWithError("IAmAlive failed");
    }
    // A rate counter is divided by the elapsed time: 5,000 iterations in 2 s show as 2,500
    // calls/s.
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time, because the calling thread mostly waits for the service's threads and its own CPU
// time would leave that out.
BENCHMARK(BM_IAmAliveKeepAlive)->UseRealTime();

void BM_IAmAliveNewConnection(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        // Made inside the loop, so each iteration pays for connecting and closing as well as for
        // the call.
        httplib::Client client(f.service.Url());
        auto res = client.Post(std::string(kServicePath), f.headers, f.body, "text/xml; charset=utf-8");
        if (!res || res->status != 200) state.SkipWithError("IAmAlive failed");
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IAmAliveNewConnection)->UseRealTime();

void BM_IAmAliveExchangeOnly(benchmark::State& state) {
    Fixture& f = Shared();
    const std::optional<std::string> action = SoapAction("IAmAlive");
    for (auto _ : state) {
        // Reset for each exchange, so a 200 from the previous iteration cannot pass for this one's
        // result.
        int status = 0;
        benchmark::DoNotOptimize(f.service.Web().Exchange(f.body, action, status));
        if (status != 200) state.SkipWithError("IAmAlive failed");
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IAmAliveExchangeOnly)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    SharedService::RunBenchmarksAndExit(argc, argv);
}
