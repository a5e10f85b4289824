// The preview window on a real screen. The preview is a colour-keyed skinned window (386 x 317,
// rounded corners cut by its window region, the key colour 0xFF00FF wherever its artwork
// shows through) into which the video renderer draws each camera frame: a 640 x 480 RGB24
// frame stretched into the 335 x 255 picture through the window's device context
// (GetDC, StretchDIBits, ReleaseDC), as CVideoRenderer does.
//
// PreviewVideo: one frame per iteration, on the headless display and on X11 (Xvfb, started
// here; skipped with a message where Xvfb is missing). Counters: `core_percent_at_30fps`, the
// process's CPU time per frame as a share of one core at 30 frames a second; on X11 also
// `x11_added_percent`, what X11 adds to the headless figure of the same run (goal: below 3 %
// of a core), and the shapes set and pixels read for them per frame.
//
// KeyedPaint: a paint of a colour-keyed window (the preview's picture invalidated and
// painted, its keyed corners untouched), headless and on X11, with the same shape counters.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <vector>

#include "bench/windows/DisplayBackends.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"

namespace {

using window_bench::Backend;
using window_bench::SelectBackend;

constexpr int kWindowWidth = 371 + 15;
constexpr int kWindowHeight = 302 + 15;
constexpr RECT kPicture{26, 26, 26 + kWindowWidth - 51, 26 + kWindowHeight - 62};
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr double kGoalPercent = 3.0;

LRESULT CALLBACK PreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        // The skin: the key colour (the artwork behind shows through), a frame, the screen.
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        HBRUSH key = CreateSolidBrush(kKey);
        HBRUSH frame = CreateSolidBrush(RGB(0x1E, 0x3D, 0x5F));
        HBRUSH screen = CreateSolidBrush(RGB(0x16, 0x31, 0x4F));
        FillRect(hdc, &ps.rcPaint, key);
        RECT band{7, 28, kWindowWidth - 7, kWindowHeight - 7};
        FillRect(hdc, &band, frame);
        FillRect(hdc, &kPicture, screen);
        DeleteObject(key);
        DeleteObject(frame);
        DeleteObject(screen);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The window's area without a 4-pixel square at each corner.
HRGN CornersCut() {
    HRGN shape = CreateRectRgn(0, 4, kWindowWidth, kWindowHeight - 4);
    HRGN middle = CreateRectRgn(4, 0, kWindowWidth - 4, kWindowHeight);
    CombineRgn(shape, shape, middle, RGN_OR);
    DeleteObject(middle);
    return shape;
}

// The preview-like window, shown at (100, 100) with its corners cut.
class PreviewWindow {
public:
    PreviewWindow() {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PreviewProc;
            wc.lpszClassName = L"PreviewBench";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        m_hwnd = CreateWindowExW(WS_EX_LAYERED, L"PreviewBench", L"Preview", WS_POPUP, 100, 100, kWindowWidth,
                                 kWindowHeight, nullptr, nullptr, nullptr, nullptr);
        SetLayeredWindowAttributes(m_hwnd, kKey, 255, LWA_COLORKEY);
        SetWindowRgn(m_hwnd, CornersCut(), FALSE);
        ShowWindow(m_hwnd, SW_SHOWNA);
        UpdateWindow(m_hwnd);
        Pump();
    }
    ~PreviewWindow() { DestroyWindow(m_hwnd); }
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;
    HWND Handle() const { return m_hwnd; }

private:
    HWND m_hwnd = nullptr;
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The shapes set and their pixels read per iteration since `before`.
void ShapeCounters(benchmark::State& state, const platform::PresentStats& before) {
    const platform::PresentStats after = platform::Display().Presented();
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["shapes_per_frame"] = static_cast<double>(after.shapes - before.shapes) / n;
    state.counters["shape_pixels_read_per_frame"] = static_cast<double>(after.shapePixelsRead - before.shapePixelsRead) / n;
}

double& HeadlessPercent() {
    static double percent = -1;
    return percent;
}

void PreviewVideo(benchmark::State& state, Backend backend) {
    if (!SelectBackend(state, backend)) return;
    PreviewWindow preview;
    // A bottom-up RGB24 frame, as the sample grabber hands it on.
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), kFrameWidth, kFrameHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 3);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 7 / 5);
    const platform::PresentStats before = platform::Display().Presented();
    const double cpuStart = ProcessCpuSeconds();
    int shift = 0;
    for (auto _ : state) {
        frame[static_cast<std::size_t>(shift++ % 4096)] ^= 0x5A;  // the picture moves
        HDC dc = GetDC(preview.Handle());
        StretchDIBits(dc, kPicture.left, kPicture.top, kPicture.right - kPicture.left, kPicture.bottom - kPicture.top,
                      0, 0, kFrameWidth, kFrameHeight, frame.data(), &format, DIB_RGB_COLORS, SRCCOPY);
        ReleaseDC(preview.Handle(), dc);
        Pump();
    }
    const double cpuPerFrame =
        (ProcessCpuSeconds() - cpuStart) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    const double percent = cpuPerFrame * 30.0 * 100.0;
    state.counters["core_percent_at_30fps"] = percent;
    ShapeCounters(state, before);
    if (backend == Backend::Headless) {
        HeadlessPercent() = percent;
    } else {
        state.counters["goal_added_percent"] = kGoalPercent;
        if (HeadlessPercent() >= 0) state.counters["x11_added_percent"] = percent - HeadlessPercent();
    }
}

BENCHMARK_CAPTURE(PreviewVideo, Headless, Backend::Headless)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(PreviewVideo, X11, Backend::X11)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void KeyedPaint(benchmark::State& state, Backend backend) {
    if (!SelectBackend(state, backend)) return;
    PreviewWindow preview;
    const platform::PresentStats before = platform::Display().Presented();
    for (auto _ : state) {
        InvalidateRect(preview.Handle(), &kPicture, FALSE);
        UpdateWindow(preview.Handle());
        Pump();
    }
    ShapeCounters(state, before);
}

BENCHMARK_CAPTURE(KeyedPaint, Headless, Backend::Headless)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(KeyedPaint, X11, Backend::X11)->Unit(benchmark::kMicrosecond);

}  // namespace
