// A real user's login while many client addresses flood the service with failed logins
// (wrong passwords for names of their own; the slowing of failed logins per address is set
// out of reach here, so that the hashing slots' sharing alone is measured). Each address
// keeps two logins going all the time over connections from its own loopback address
// (127.0.1.x), at the lowest CPU priority (the attacker's own machines). A real user logs
// in every quarter second, each time from an address of its own (127.0.2.x): users who log
// in, not one that floods. An iteration is one login, its time the time to the answer. Counters: the share of logins that got a
// session within 3 s, those that got none, the median, 95th percentile and longest time,
// and what the flood got.
// Run with the service's default password hashing (libsodium's interactive limits).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/service/SharedService.h"
#include "service/tests/RawClient.h"
#include "service/tests/SoapCaller.h"

namespace {

using namespace service;
using Clock = std::chrono::steady_clock;

using bench::SharedService;

ServiceConfig FloodConfig() {
    ServiceConfig config;  // default hashing, slots and waiting places
    config.loginFreeFailuresPerAddress = 1'000'000;
    config.loginFreeFailuresPerName = 1'000'000;
    return config;
}

struct Fixture {
    testing::RunningService& service = SharedService::Get(FloodConfig());
    int port = service.Web().Port();
    Fixture() { service.SignUpAndLogin("real", "right"); }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

std::string Login(int port, const std::string& source, const std::string& user, const std::string& password) {
    const std::string body =
        testing::BuildEnvelope("Authenticate", {{"userName", user}, {"password", password}}, std::nullopt);
    testing::RawClient client(port, source);
    client.Send(testing::SoapPostHead("Authenticate", body.size()) + body);
    return client.ReadToEnd(std::chrono::seconds(120));
}

class Flood {
public:
    Flood(int port, int addresses, int perAddress) {
        for (int a = 0; a < addresses; ++a) {
            const std::string source = "127.0.1." + std::to_string(1 + a);
            for (int k = 0; k < perAddress; ++k) {
                m_threads.emplace_back([this, port, source, k] {
                    // The flood's own clients would run on machines of their own: here they
                    // run below the service, which meets all the flood's requests.
                    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                    const std::string user = "flood" + source + "_" + std::to_string(k);
                    while (!m_stop) {
                        const std::string answer = Login(port, source, user, "wrong");
                        if (answer.find("AuthenticationFailed") != std::string::npos) ++hashed;
                        else if (answer.find("Busy") != std::string::npos) ++busy;
                        else ++other;
                    }
                });
            }
        }
    }
    ~Flood() {
        m_stop = true;
        for (auto& t : m_threads) t.join();
    }
    std::atomic<long> hashed = 0, busy = 0, other = 0;

private:
    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

void BM_LoginDuringAFlood(benchmark::State& state) {
    Fixture& f = Shared();
    const int addresses = static_cast<int>(state.range(0));
    auto flood = std::make_unique<Flood>(f.port, addresses, 2);
    if (addresses > 0) std::this_thread::sleep_for(std::chrono::seconds(3));  // the flood under way
    const long hashedBefore = flood->hashed, busyBefore = flood->busy;
    const auto started = Clock::now();
    std::vector<double> times;
    int inTime = 0, refused = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        // Each login comes from an address of its own: users who log in, not one who floods.
        const std::string answer = Login(f.port, "127.0.2." + std::to_string(1 + times.size()), "real", "right");
        const std::chrono::duration<double> took = Clock::now() - begin;
        state.SetIterationTime(took.count());
        times.push_back(took.count() * 1000);
        if (answer.find("<AuthenticateResult>") != std::string::npos && took <= std::chrono::seconds(3)) ++inTime;
        if (answer.find("<AuthenticateResult>") == std::string::npos) ++refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const std::chrono::duration<double> ran = Clock::now() - started;
    state.counters["in_3s_%"] = 100.0 * inTime / static_cast<double>(times.size());
    state.counters["no_session"] = refused;
    state.counters["p50_ms"] = Percentile(times, 0.5);
    state.counters["p95_ms"] = Percentile(times, 0.95);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["flood_hashed/s"] = static_cast<double>(flood->hashed - hashedBefore) / ran.count();
    state.counters["flood_busy/s"] = static_cast<double>(flood->busy - busyBefore) / ran.count();
    state.counters["flood_other"] = static_cast<double>(flood->other);
    flood.reset();
}
BENCHMARK(BM_LoginDuringAFlood)->Arg(0)->Arg(200)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    SharedService::RunBenchmarksAndExit(argc, argv);
}
