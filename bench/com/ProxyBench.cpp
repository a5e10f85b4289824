// Cost of a call through a proxy to an object of another thread's single-threaded
// apartment (the owner runs a message loop), against a direct call; and of a marshal
// round trip through a stream on a global memory block.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Marshal.h"
#include "platform/com/tests/TestObjects.h"

namespace {

// An owner thread in its own STA with one test object, pumping until stopped.
class Owner {
public:
    Owner() {
        TestEvent ready;
        m_thread = std::thread([&] {
            CoInitialize(nullptr);
            m_threadId = GetCurrentThreadId();
            auto* object = new LocalTestObject;
            CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(object), &m_stream);
            object->Release();
            ready.Set();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
            CoUninitialize();
        });
        WaitForSingleObject(ready, INFINITE);
    }
    ~Owner() {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    ITestObject* Take() {
        ITestObject* proxy = nullptr;
        CoGetInterfaceAndReleaseStream(m_stream, IID_ITestObject, reinterpret_cast<void**>(&proxy));
        return proxy;
    }

private:
    std::thread m_thread;
    DWORD m_threadId = 0;
    IStream* m_stream = nullptr;
};

void BM_DirectCall(benchmark::State& state) {
    auto* object = new LocalTestObject;
    ITestObject* itf = object;
    LONG value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(itf);
        itf->Add(1, &value);
        benchmark::DoNotOptimize(value);
    }
    object->Release();
}
BENCHMARK(BM_DirectCall);

void BM_ProxyCallToOtherThread(benchmark::State& state) {
    Owner owner;
    CComPtr<ITestObject> proxy;
    proxy.Attach(owner.Take());
    LONG value = 0;
    for (auto _ : state) proxy->Add(1, &value);
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ProxyCallToOtherThread)->UseRealTime();

void BM_MarshalRoundTripOnOwner(benchmark::State& state) {
    CoInitialize(nullptr);
    auto* object = new LocalTestObject;
    for (auto _ : state) {
        IStream* stream = nullptr;
        CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(object), &stream);
        ITestObject* same = nullptr;
        CoGetInterfaceAndReleaseStream(stream, IID_ITestObject, reinterpret_cast<void**>(&same));
        same->Release();
    }
    object->Release();
    CoUninitialize();
}
BENCHMARK(BM_MarshalRoundTripOnOwner);

}  // namespace

BENCHMARK_MAIN();
