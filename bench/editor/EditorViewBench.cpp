// The waveform view's repaint: one full repaint of a 1280 x 400 view of a 4-minute track
// (waveform, grid, ruler, regions) at the zoom levels 0.2, 1 and 10, scrolled to the middle,
// against filling the same area with one colour. Scrolling repaints the whole view, so a
// repaint well under 8 ms keeps it smooth. The XOR cursor step that runs every 50 ms while
// something plays is measured too.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/DidiEditorView.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "didi2mp3/dexoeditor/StatusUpdater.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 400;

class NoStatus : public IStatusUpdater {
public:
    void SetSelectionStart(double) override {}
    void SetSelectionEnd(double) override {}
    void SetSelectionLength(double) override {}
    void ClearSelection() override {}
    void SetPlaybackPosition(double) override {}
    void ClearPlaybackPosition() override {}
};

// One editor view on a generated 4-minute track, made once for every benchmark.
struct Editor {
    Editor() {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        platform::SelectDisplay(platform::MakeHeadlessDisplay(kWidth + 100, kHeight + 100));
        namespace ts = testing_support;
        // Beats over a tone, so the waveform has detail everywhere.
        ts::Pcm pcm = ts::Silence(1.0);
        ts::Pcm beats = ts::ClickTrack(120, 238);
        const ts::Pcm tone = ts::Tone(238, 110, 0.3);
        for (size_t i = 0; i < beats.samples.size(); ++i)
            beats.samples[i] = static_cast<std::int16_t>(beats.samples[i] / 2 + tone.samples[i]);
        ts::Append(pcm, beats);
        ts::Append(pcm, ts::Silence(1.0));
        path = std::filesystem::temp_directory_path() / ("dezodu-editor-bench-" + std::to_string(getpid()) + ".ogg");
        ts::WriteAudioFile(path, pcm);
        music = std::make_unique<CMusicFile>();
        music->Load(path.wstring().c_str());
        auto levels = std::make_unique<std::vector<DWORD>>();
        music->ScanLevels(levels.get());
        columns = static_cast<int>(levels->size());
        const LONGLONG bpc = music->GetBytesPerLevel();
        for (int c = 200; c + 300 < columns; c += 600) model.AddLoop(c * bpc, c * bpc, (c + 300) * bpc);
        host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, nullptr, 0);
        view.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, &host, 1);
        view.SetData(&model, music.get(), std::move(levels), 120);
        Pump();
    }
    ~Editor() {
        view.DestroyWindow();
        host.DestroyWindow();
        std::filesystem::remove(path);
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Zoom steps from 1.0 (negative: out), then to the middle of the track.
    void Place(int steps) {
        while (view.GetZoom() != 1.0f) view.GetZoom() > 1.0f ? view.ZoomOut() : view.ZoomIn();
        for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) steps < 0 ? view.ZoomOut() : view.ZoomIn();
        view.ScrollToPosition(POINT{view.X(columns / 2) - kWidth / 2, 0});
        Pump();
    }

    std::filesystem::path path;
    std::unique_ptr<CMusicFile> music;
    CComposition model;
    NoStatus status;
    CWnd host;
    CDidiEditorView view{&status};
    int columns = 0;
};

Editor& TheEditor() {
    static Editor editor;
    return editor;
}

void BM_FullRepaint(benchmark::State& state) {
    Editor& editor = TheEditor();
    editor.Place(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ::InvalidateRect(editor.view.m_hWnd, nullptr, FALSE);
        ::UpdateWindow(editor.view.m_hWnd);
    }
    state.SetLabel("zoom " + std::to_string(editor.view.GetZoom()).substr(0, 4));
}
BENCHMARK(BM_FullRepaint)->Arg(-8)->Arg(0)->Arg(9)->Unit(benchmark::kMillisecond);

// The floor: one colour over the same area of the same window.
void BM_FillSameArea(benchmark::State& state) {
    Editor& editor = TheEditor();
    RECT client{};
    editor.view.GetClientRect(&client);
    HBRUSH brush = ::CreateSolidBrush(RGB(255, 255, 255));
    for (auto _ : state) {
        HDC dc = ::GetDC(editor.view.m_hWnd);
        ::FillRect(dc, &client, brush);
        ::ReleaseDC(editor.view.m_hWnd, dc);
    }
    ::DeleteObject(brush);
}
BENCHMARK(BM_FillSameArea)->Unit(benchmark::kMillisecond);

// One cursor step: the XOR line erased and drawn again at the new position.
void BM_CursorTick(benchmark::State& state) {
    Editor& editor = TheEditor();
    editor.Place(0);
    const ViewRegion& region = editor.view.GetRegions().front();
    editor.view.PlayRegion(region);
    for (auto _ : state) {
        platform::AdvanceAudioClock(882, 882);
        editor.view.SendMessage(WM_TIMER, 291, 0);
    }
    editor.view.StopPlayback();
}
BENCHMARK(BM_CursorTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
