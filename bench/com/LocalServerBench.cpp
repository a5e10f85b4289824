// Cost of a call to an object of a local server (another process, reached over its
// message socket and run on its main thread): an IDispatch::Invoke round trip without
// arguments and with a string there and back. Compare with the cross-process
// SendMessage of crossproc_bench. The server is the activation tests' program, started
// by CoCreateInstance in private XDG folders.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/ComPtr.h"
#include "platform/com/tests/LocalServerInterface.h"
#include "platform/kernel/Text.h"

namespace {

// Private folders for the registry and the runtime objects, removed at the end.
class PrivateFolders {
public:
    PrivateFolders() {
        char name[] = "/tmp/dezodu-localserver-bench-XXXXXX";
        if (mkdtemp(name)) m_root = name;
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            const auto dir = m_root / variable;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            setenv(variable, dir.c_str(), 1);
        }
    }
    ~PrivateFolders() {
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

private:
    std::filesystem::path m_root;
};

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

PrivateFolders& Folders() {
    static PrivateFolders folders;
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
