// The preview window on a real screen. The preview is a colour-keyed skinned window (386 x 317,
// its corners cut by its window region, the key colour 0xFF00FF wherever its artwork shows
// through) into which the video renderer draws each camera frame: a 640 x 480 RGB24 frame
// stretched into the 335 x 255 picture through the window's device context.
//
// PreviewVideo: the test camera at 640 x 480 and 30 frames a second into the video renderer
// (CVideoRenderer) owned by the window, for two seconds per iteration, on the headless display
// and on X11 (Xvfb, started here; skipped with a message where Xvfb is missing). Counters:
// `core_percent`, the process's CPU time as a share of one core while the video plays, and
// `fps`; on X11 also `x11_added_percent`, what X11 adds to the headless figure of the same run
// (goal: below 3 % of a core, `goal_added_percent`), and the shapes set and pixels read for
// them per frame.
//
// PreviewFrame: one frame drawn as the renderer draws it (GetDC, StretchDIBits, ReleaseDC) per
// iteration, headless and on X11, with `core_percent_at_30fps`, its CPU time at 30 frames a
// second.
//
// KeyedPaint: a paint of a colour-keyed window (the preview's picture invalidated and
// painted, its keyed corners untouched), headless and on X11, with the same shape counters.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/windows/DisplayBackends.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/dshow/tests/TestFilters.h"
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

// The shapes set and their pixels read per frame (`frames`; 0: per iteration) since `before`.
void ShapeCounters(benchmark::State& state, const platform::PresentStats& before, double frames = 0) {
    const platform::PresentStats after = platform::Display().Presented();
    const double n =
        frames > 0 ? frames : static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["shapes_per_frame"] = static_cast<double>(after.shapes - before.shapes) / n;
    state.counters["shape_pixels_read_per_frame"] = static_cast<double>(after.shapePixelsRead - before.shapePixelsRead) / n;
}

double& HeadlessPercent() {
    static double percent = -1;
    return percent;
}

// Runs the window's messages (and so the X connection) for `seconds`.
void PumpFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PreviewVideo(benchmark::State& state, Backend backend) {
    if (!SelectBackend(state, backend)) return;
    PreviewWindow preview;
    CComPtr<IGraphBuilder> graph;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    CComPtr<IBaseFilter> camera;
    DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera));
    HRESULT hr = S_OK;
    CVideoRenderer* renderer = nullptr;
    CComPtr<IBaseFilter> sink = testing_support::MakeFilter(&renderer, nullptr, &hr);
    CComPtr<IAMStreamConfig> config;
    CComPtr<IMediaControl> control;
    CComPtr<IVideoWindow> video;
    bool built = graph && camera && sink && SUCCEEDED(graph->AddFilter(camera, L"Camera")) &&
                 SUCCEEDED(graph->AddFilter(sink, L"Video renderer")) &&
                 SUCCEEDED(testing_support::PinOf(camera, PINDIR_OUTPUT)
                               ->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)));
    if (built) {
        CMediaType format = MakeRgb24Type(kFrameWidth, kFrameHeight, 333333);  // 30 frames a second
        built = SUCCEEDED(config->SetFormat(&format)) &&
                SUCCEEDED(graph->Connect(testing_support::PinOf(camera, PINDIR_OUTPUT),
                                         testing_support::PinOf(sink, PINDIR_INPUT))) &&
                SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) &&
                SUCCEEDED(sink->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video)));
    }
    if (!built) {
        state.SkipWithError("the camera and the video renderer did not connect");
        return;
    }
    video->put_Owner(reinterpret_cast<OAHWND>(preview.Handle()));
    video->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN);
    video->SetWindowPosition(kPicture.left, kPicture.top, kPicture.right - kPicture.left,
                             kPicture.bottom - kPicture.top);
    video->put_Visible(OATRUE);
    control->Run();
    PumpFor(0.5);  // the stream settles
    constexpr double kSeconds = 2.0;
    const platform::PresentStats before = platform::Display().Presented();
    const LONG framesBefore = renderer->FramesRendered();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        const auto began = std::chrono::steady_clock::now();
        PumpFor(kSeconds);
        cpu += ProcessCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    const double frames = renderer->FramesRendered() - framesBefore;
    control->Stop();
    video->put_Visible(OAFALSE);
    video->put_Owner(0);
    const double percent = wall > 0 ? cpu / wall * 100.0 : 0;
    state.counters["core_percent"] = percent;
    state.counters["fps"] = wall > 0 ? frames / wall : 0;
    ShapeCounters(state, before, frames);
    if (backend == Backend::Headless) {
        HeadlessPercent() = percent;
    } else {
        state.counters["goal_added_percent"] = kGoalPercent;
        if (HeadlessPercent() >= 0) state.counters["x11_added_percent"] = percent - HeadlessPercent();
    }
}

BENCHMARK_CAPTURE(PreviewVideo, Headless, Backend::Headless)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(PreviewVideo, X11, Backend::X11)->Unit(benchmark::kMillisecond)->Iterations(3);

void PreviewFrame(benchmark::State& state, Backend backend) {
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
    state.counters["core_percent_at_30fps"] = cpuPerFrame * 30.0 * 100.0;
    ShapeCounters(state, before);
}

BENCHMARK_CAPTURE(PreviewFrame, Headless, Backend::Headless)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(PreviewFrame, X11, Backend::X11)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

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
