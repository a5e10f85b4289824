// Cost of a call to an object of a local server (another process, reached over its
// message socket and run on its main thread): an IDispatch::Invoke round trip without
// arguments and with a string there and back. Compare with the cross-process
// SendMessage of crossproc_bench. The server is the activation tests' program, started
// by CoCreateInstance in private XDG folders.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/support/PrivateFolders.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/ComPtr.h"
#include "platform/com/tests/LocalServerInterface.h"
#include "platform/kernel/Text.h"

namespace {

class Client {
public:
    Client() {
        CoInitialize(nullptr);
        platform::ClassRegistration registration;
        registration.clsid = CLSID_LocalTest;
        registration.description = L"Local test class";
        registration.localServer = L"\"" + platform::Utf8ToWide(LOCAL_SERVER_PATH) + L"\"";
        platform::RegisterClassKey(registration);
        CoCreateInstance(CLSID_LocalTest, nullptr, CLSCTX_LOCAL_SERVER, IID_ILocalTest,
                         reinterpret_cast<void**>(&object));
    }
    ~Client() {
        object.Release();
        CoUninitialize();
    }
    CComPtr<ILocalTest> object;
};

bench_support::PrivateFolders& Folders() {
    static bench_support::PrivateFolders folders("localserver");
    return folders;
}

Client& TheClient() {
    Folders();
    static Client client;
    return client;
}

void BM_LocalServerInvoke(benchmark::State& state) {
    ILocalTest* object = TheClient().object;
    if (!object) {
        state.SkipWithError("the local server did not start");
        return;
    }
    LONG pid = 0;
    for (auto _ : state) {
        object->ProcessId(&pid);
        benchmark::DoNotOptimize(pid);
    }
}
BENCHMARK(BM_LocalServerInvoke);

void BM_LocalServerInvokeWithString(benchmark::State& state) {
    ILocalTest* object = TheClient().object;
    if (!object) {
        state.SkipWithError("the local server did not start");
        return;
    }
    BSTR text = SysAllocString(L"a track title of some length");
    for (auto _ : state) {
        BSTR echoed = nullptr;
        object->Echo(text, 42, &echoed);
        SysFreeString(echoed);
    }
    SysFreeString(text);
}
BENCHMARK(BM_LocalServerInvokeWithString);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
