// Message throughput between two threads: posted messages per second, and the round
// trip of a SendMessage to a window of another thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/user/User.h"

namespace {

// Raised on the pump thread, reset and polled on the benchmark thread. Relaxed increments are
// enough because the total is all that crosses here; no other data is published through it.
std::atomic<long> g_received{0};

LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        g_received.fetch_add(1, std::memory_order_relaxed);
        // The reply depends on the input, so a sender can tell a real answer from a default 0:
        // wParam 7 returns 8.
        return static_cast<LRESULT>(wParam + 1);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A thread with one message-only window and a plain GetMessage loop.
class PumpThread {
public:
    PumpThread() {
        // A window class name can be registered only once per process, so the static makes later
        // PumpThread objects skip this step.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = CountingProc;
            wc.lpszClassName = L"BenchCounter";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        std::promise<HWND> made;
        auto ready = made.get_future();
        m_thread = std::thread([this, &made] {
            m_id = GetCurrentThreadId();
            // Created on the pump thread because a window's messages go to the queue of the thread
            // that created it.
            HWND hwnd = CreateWindowExW(0, L"BenchCounter", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                        nullptr);
            made.set_value(hwnd);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            // Reached once WM_QUIT makes GetMessageW return 0. A window can only be destroyed by
            // its own thread, so this cannot move to the destructor.
            DestroyWindow(hwnd);
        });
        // Blocks until the window exists. m_id is stored before the handle is handed over, so it
        // is set by the time the destructor needs it.
        m_hwnd = ready.get();
    }
    ~PumpThread() {
        PostThreadMessageW(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_hwnd; }

private:
    std::thread m_thread;
    std::atomic<DWORD> m_id{0};
    HWND m_hwnd = nullptr;
};

void BM_PostToAnotherThread(benchmark::State& state) {
    PumpThread pump;
    // The library may run this function several times with different iteration counts, and the
    // total must start level with `posted`.
    g_received = 0;
    long posted = 0;
    for (auto _ : state) {
        while (!PostMessageW(pump.Window(), WM_APP, 0, 0)) SwitchToThread();  // queue full: let it drain
        ++posted;
    }
    while (g_received.load() < posted) SwitchToThread();  // count only what arrived
    state.SetItemsProcessed(posted);
}
// Wall time, since the handling runs on the other thread and would not show in this thread's CPU
// time.
BENCHMARK(BM_PostToAnotherThread)->UseRealTime();

void BM_SendRoundTripToAnotherThread(benchmark::State& state) {
    PumpThread pump;
    WPARAM value = 0;
    for (auto _ : state) {
        const LRESULT reply = SendMessageW(pump.Window(), WM_APP, value, 0);
        if (reply != static_cast<LRESULT>(value + 1)) state.SkipWithError("wrong reply");
        ++value;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendRoundTripToAnotherThread)->UseRealTime();

void BM_SendToOwnWindow(benchmark::State& state) {
    HWND hwnd = CreateWindowExW(0, L"BenchCounter", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(hwnd, WM_APP, 1, 0));
    DestroyWindow(hwnd);
}
BENCHMARK(BM_SendToOwnWindow);

}  // namespace

BENCHMARK_MAIN();
