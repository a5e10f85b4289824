// Composing a full 800 x 600 headless screen of layered windows: an opaque skin under a
// colour-keyed window, with two per-pixel-alpha windows over everything.
//
// Painting a window and showing it: a full repaint of an 800 x 600 window, a 20 x 20 part of
// it, and a new picture of a per-pixel-alpha layered window, on the headless display and
// on an X server (Xvfb, started by the benchmark; skipped with a message where Xvfb is not
// installed), so one run shows what putting the pixels on a real screen costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/windows/DisplayBackends.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"

namespace {

using window_bench::Backend;
using window_bench::SelectBackend;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        // Stripes of the key colour and of a skin colour.
        for (LONG y = 0; y < client.bottom; y += 20) {
            RECT stripe{0, y, client.right, y + 10};
            HBRUSH brush = CreateSolidBrush((y / 20) % 2 ? RGB(255, 0, 255) : RGB(40, 90, 160));
            FillRect(hdc, &stripe, brush);
            DeleteObject(brush);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Screen {
    // On a new headless display of the screen's size, or on the display selected.
    explicit Screen(bool ownDisplay = true) {
        if (ownDisplay) platform::SelectDisplay(platform::MakeHeadlessDisplay(kWidth, kHeight));
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"CompositeBench";
        RegisterClassW(&wc);
        windows.push_back(CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                          nullptr, nullptr, nullptr, nullptr));
        HWND keyed = CreateWindowExW(WS_EX_LAYERED, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                     kHeight, nullptr, nullptr, nullptr, nullptr);
        SetLayeredWindowAttributes(keyed, RGB(255, 0, 255), 0, LWA_COLORKEY);
        windows.push_back(keyed);
        for (int i = 0; i < 2; ++i) windows.push_back(PerPixel(static_cast<std::uint8_t>(i * 60)));
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    ~Screen() {
        for (HWND hwnd : windows) DestroyWindow(hwnd);
    }

    static HWND PerPixel(std::uint8_t shift) {
        HWND hwnd = CreateWindowExW(WS_EX_LAYERED, L"CompositeBench", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                    kHeight, nullptr, nullptr, nullptr, nullptr);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        auto* pixels = static_cast<std::uint32_t*>(bits);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Alpha ramps across the window, colours premultiplied.
                const std::uint32_t a = static_cast<std::uint32_t>((x + shift) % 256);
                pixels[y * kWidth + x] = (a << 24) | ((a / 2) << 16) | ((a / 3) << 8) | (a / 4);
            }
        POINT at{0, 0};
        SIZE size{kWidth, kHeight};
        POINT from{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UpdateLayeredWindow(hwnd, nullptr, &at, &size, dc, &from, 0, &blend, ULW_ALPHA);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return hwnd;
    }

    std::vector<HWND> windows;
};

void ComposeFullScreen(benchmark::State& state) {
    Screen screen;
    const auto layers = platform::SnapshotLayers();
    auto target = platform::Surface::Create(kWidth, kHeight);
    for (auto _ : state) {
        platform::ComposeLayers(*target, layers, RECT{0, 0, kWidth, kHeight});
        benchmark::DoNotOptimize(target->Bits());
    }
    state.counters["layers"] = static_cast<double>(layers.size());
}
BENCHMARK(ComposeFullScreen)->Unit(benchmark::kMillisecond);

void Screenshot(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        auto shot = platform::Display().Screenshot();
        benchmark::DoNotOptimize(shot->Bits());
    }
}
BENCHMARK(Screenshot)->Unit(benchmark::kMillisecond);

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Invalidates `area` (null: all) of an opaque 800 x 600 window and paints it.
void Repaint(benchmark::State& state, Backend backend, const RECT* area) {
    if (!SelectBackend(state, backend)) return;
    Screen screen(false);  // makes the class
    HWND hwnd = CreateWindowExW(0, L"CompositeBench", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, nullptr, nullptr);
    for (HWND other : screen.windows) ShowWindow(other, SW_HIDE);
    Pump();
    for (auto _ : state) {
        InvalidateRect(hwnd, area, FALSE);
        UpdateWindow(hwnd);
        Pump();
    }
    const platform::PresentStats stats = platform::Display().Presented();
    state.counters["shm"] = stats.sharedMemory ? 1 : 0;
    DestroyWindow(hwnd);
}

void FullRepaint(benchmark::State& state, Backend backend) { Repaint(state, backend, nullptr); }

void SmallRepaint(benchmark::State& state, Backend backend) {
    const RECT small{390, 290, 410, 310};
    Repaint(state, backend, &small);
}

BENCHMARK_CAPTURE(FullRepaint, Headless, Backend::Headless)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmallRepaint, Headless, Backend::Headless)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FullRepaint, X11, Backend::X11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmallRepaint, X11, Backend::X11)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
