// Costs of the cross-process layer, measured against a forked second process:
// the round trip of a SendMessage to its window, the ping-pong of two named events
// (two set-to-wake latencies), finding its window by class and title, and reading a
// 640 x 480 RGB24 frame out of its arena beside a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/kernel/FrameArena.h"
#include "platform/kernel/Kernel.h"
#include "platform/user/User.h"

namespace {

constexpr size_t kFrameBytes = 640 * 480 * 3;

LRESULT CALLBACK EchoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) return static_cast<LRESULT>(wParam + 1);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The second process: a window "BenchPeer"/"Peer", an event echo (Ping -> Pong) and a
// frame in its arena. Reports its window and frame offset over a pipe; ends when the pipe closes.
struct Peer {
    pid_t pid = -1;
    int toPeer = -1;
    HWND hwnd = nullptr;
    uint64_t frameOffset = 0;

    Peer() {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(down[1]);
            close(up[0]);
            _exit(Run(down[0], up[1]));
        }
        close(down[0]);
        close(up[1]);
        toPeer = down[1];
        uint64_t values[2] = {};
        if (read(up[0], values, sizeof values) == sizeof values) {
            hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(values[0]));
            frameOffset = values[1];
        }
        close(up[0]);
    }
    ~Peer() {
        close(toPeer);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    static int Run(int in, int out) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = EchoProc;
        wc.lpszClassName = L"BenchPeer";
        RegisterClassW(&wc);
        HWND hwnd = CreateWindowExW(0, L"BenchPeer", L"Peer", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        auto* frame = static_cast<unsigned char*>(platform::FrameArena::Own().Allocate(kFrameBytes));
        std::memset(frame, 0x5A, kFrameBytes);
        HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, L"BenchPing");
        HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, L"BenchPong");
        const uint64_t values[2] = {reinterpret_cast<uintptr_t>(hwnd), platform::FrameArena::Own().OffsetOf(frame)};
        if (write(out, values, sizeof values) != sizeof values) return 1;
        // The event echo runs on its own thread; this one serves the window.
        CreateThread(nullptr, 0, [](LPVOID events) -> DWORD {
            auto* pair = static_cast<HANDLE*>(events);
            for (;;) {
                if (WaitForSingleObject(pair[0], INFINITE) != WAIT_OBJECT_0) return 1;
                SetEvent(pair[1]);
            }
        }, new HANDLE[2]{ping, pong}, 0, nullptr);
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, 0);
            char byte;
            pollfd fd{in, POLLIN, 0};
            if (poll(&fd, 1, 0) > 0 && read(in, &byte, 1) <= 0) return 0;
        }
    }
};

Peer& ThePeer() {
    static Peer* peer = new Peer;
    return *peer;
}

void BM_CrossProcessSendMessage(benchmark::State& state) {
    Peer& peer = ThePeer();
    WPARAM value = 0;
    for (auto _ : state) {
        const LRESULT result = SendMessageW(peer.hwnd, WM_APP, value, 0);
        if (result != static_cast<LRESULT>(value + 1)) state.SkipWithError("wrong answer");
        ++value;
    }
}
BENCHMARK(BM_CrossProcessSendMessage)->UseRealTime();

// One iteration is two set-to-wake latencies (here to there, and back).
void BM_CrossProcessEventPingPong(benchmark::State& state) {
    ThePeer();
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, L"BenchPing");
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, L"BenchPong");
    for (auto _ : state) {
        SetEvent(ping);
        if (WaitForSingleObject(pong, 5000) != WAIT_OBJECT_0) state.SkipWithError("no answer");
    }
    CloseHandle(ping);
    CloseHandle(pong);
}
BENCHMARK(BM_CrossProcessEventPingPong)->UseRealTime();

void BM_FindWindowOfAnotherProcess(benchmark::State& state) {
    Peer& peer = ThePeer();
    for (auto _ : state) {
        if (FindWindowW(L"BenchPeer", L"Peer") != peer.hwnd) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_FindWindowOfAnotherProcess)->UseRealTime();

void BM_ReadProcessMemoryFrame640x480(benchmark::State& state) {
    Peer& peer = ThePeer();
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, static_cast<DWORD>(peer.pid));
    std::vector<unsigned char> frame(kFrameBytes);
    for (auto _ : state) {
        SIZE_T read = 0;
        if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(peer.frameOffset), frame.data(), frame.size(), &read))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    CloseHandle(process);
}
BENCHMARK(BM_ReadProcessMemoryFrame640x480)->UseRealTime();

void BM_MemcpyFrame640x480(benchmark::State& state) {
    std::vector<unsigned char> source(kFrameBytes, 0x5A), target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame640x480)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
