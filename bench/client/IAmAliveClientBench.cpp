// IAmAlive commands per second through the client host and the SOAP client against the
// local service on loopback: synchronous (each call waits, pumping messages) and
// asynchronous (a batch posted at once, each completion notified to a window).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/client/CmdIAmAlive.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/Settings.h"
#include "platform/user/tests/TestWindow.h"
#include "platform/soap/Soap.h"
#include "service/tests/SoapCaller.h"

namespace {

// mkdtemp replaces the six X characters in the string's own buffer, so the pattern holds the
// created folder's real path when it is returned.
std::filesystem::path MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "client_bench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Holds one logged-in session for the benchmarks below. The constructor's order matters: the XDG
// variables are set before the service, the settings and the host are used, and the service runs
// before its address is stored.
struct Fixture {
    Fixture() {
        // Settings and data stay in a folder of the benchmark's own.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            setenv(name, (home / name).c_str(), 1);
        service = std::make_unique<service::testing::RunningService>(home / "service");
        RegSetString(kServerAddressValue, service->Url().c_str());
        host = std::make_unique<CClientHost>(GetDesktopWindow(), CSoapDispatchDriver::Factory());
        // Messages are pumped on this thread until the host reports its executor window, and only
        // then is the first command issued.
        testing_support::PumpUntil([this] { return host->GetExecutorWindow() != nullptr; });
        RegistrationInfo info;
        info.texts = {"bench", "secret", "B", "B", "b@example.org", "m", "t", "a", "c", "n", "p", "p", "c"};
        std::int32_t answer = 0;
        // The conditions short-circuit, so registering needs a connection and the login needs the
        // account just registered, with the first two texts as its name and password.
        if (host->Connect() != S_OK || host->Register(info, &answer) != S_OK || host->Login({"bench", "secret"}) != S_OK)
            std::abort();
    }
    // Member initializers run before the constructor's body, so the folder already exists when the
    // body builds paths from it.
    std::filesystem::path home = MakeTempDir();
    std::unique_ptr<service::testing::RunningService> service;
    std::unique_ptr<CClientHost> host;
};

// Built on the first call, so sign-up and login happen once and stay outside the timed loops.
Fixture& Shared() {
    static Fixture* fixture = new Fixture;  // lives until the process ends
    return *fixture;
}

void BM_IAmAliveSynchronous(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        CComPtr<CCmdIAmAlive> command = MakeComObject<CCmdIAmAlive>();
        if (f.host->Execute(command, nullptr) != S_OK) state.SkipWithError("IAmAlive failed");
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The rate is taken over wall time, because this thread's CPU time would leave out work done while
// it waits.
BENCHMARK(BM_IAmAliveSynchronous)->UseRealTime();

void BM_IAmAliveAsynchronous(benchmark::State& state) {
    Fixture& f = Shared();
    const int batch = static_cast<int>(state.range(0));
    int done = 0, failed = 0;
    // The counters are plain ints: the window's procedure runs on the thread that created it, here
    // while PumpUntil dispatches messages.
    testing_support::TestWindow receiver([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != WM_CLIENT_DONE) return DefWindowProcW(hwnd, message, wParam, lParam);
        if (reinterpret_cast<const CommandNotification*>(wParam)->result != S_OK) ++failed;
        ++done;
        return 0;
    });
    const NotifyTarget target{receiver.Get(), 1};
    for (auto _ : state) {
        // Restarts for each batch, while failed adds up over the whole run and is checked once
        // after the loop.
        done = 0;
        for (int i = 0; i < batch; ++i) f.host->IAmAlive(target);
        testing_support::PumpUntil([&] { return done == batch; }, 60000);
    }
    if (failed != 0) state.SkipWithError("IAmAlive failed");
    // One iteration is a whole batch: with 100 commands each, 50 iterations count as 5000 calls.
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations() * batch),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IAmAliveAsynchronous)->Arg(100)->UseRealTime();

// The SOAP client object alone, on this thread: what the host's thread hops add.
void BM_IAmAliveSoapClientOnly(benchmark::State& state) {
    Fixture& f = Shared();
    CSoapDispatchDriver block;
    IDispatch* client = nullptr;
    IDispatch* handler = nullptr;
    if (FAILED(block.CreateObject(kSoapClientProgId, &client)) || FAILED(block.CreateObject(kHeaderHandlerProgId, &handler)))
        std::abort();
    // Attach takes over the reference CreateObject returned, without adding another.
    block.Client().Attach(client);
    CComDispatchDriver header;
    header.Attach(handler);
    const std::string wsdl = f.service->Url() + "/server/GeneralWebService.asmx?wsdl";
    CComVariant init[] = {CComVariant(wsdl.c_str()), CComVariant("GeneralWebService"),
                          CComVariant("GeneralWebServiceSoap"), CComVariant(static_cast<LPCOLESTR>(nullptr))};
    // The library may call this function several times while it settles the iteration count; the
    // static makes the sign-up happen only once.
    static const std::string token = f.service->SignUpAndLogin("direct");
    CComVariant session(token.c_str());
    CComVariant headerValue(static_cast<IDispatch*>(header));
    if (FAILED(block.Client().InvokeN(DISPID_SOAPCLIENT_MSSOAPINIT, init, 4)) ||
        FAILED(header.Invoke1(DISPID_HEADERHANDLER_SETSESSION, &session)) ||
        FAILED(block.Client().PutPropertyByRef(DISPID_SOAPCLIENT_HEADERHANDLER, &headerValue)))
        std::abort();
    // The name is looked up once here, so the loop times only the invocation by id.
    const DISPID id = block.GetMethodId(L"IAmAlive");
    for (auto _ : state) {
        CComVariant result;
        if (FAILED(block.Client().Invoke0(id, &result))) state.SkipWithError("IAmAlive failed");
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IAmAliveSoapClientOnly)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
