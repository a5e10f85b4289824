// The waveform view's repaint: one full repaint of a 1280 x 400 view of a 4-minute track
// (waveform, grid, ruler, regions) at the zoom levels 0.2, 1 and 10, scrolled to the middle,
// against filling the same area with one colour. Scrolling repaints the whole view, so a
// repaint well under 8 ms keeps it smooth. The XOR cursor step that runs every 50 ms while
// something plays is measured too, and one second of playing a region (20 cursor steps and
// the audio they play): its time in milliseconds over 10 is the share of a core in percent.
//
// Every benchmark runs on the headless display and again (the "X11/" ones) on an X server
// (Xvfb, started by the benchmark; skipped with a message where Xvfb is not installed), so
// one run shows what putting the pixels on a real screen costs.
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
#include "platform/user/tests/Xvfb.h"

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

enum class Backend { Headless, X11 };

// One editor view on a generated 4-minute track, made once for every benchmark of a backend.
struct Editor {
    Editor() {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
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

// The editor on the asked backend: the display (and the Xvfb behind an X11 one) is made
// anew when the backend changes, before the editor's windows.
class Editors {
public:
    ~Editors() { Close(); }
    Editor* Get(Backend backend) {
        if (m_editor && m_backend == backend) return m_editor.get();
        Close();
        if (backend == Backend::X11) {
            if (!testing_support::HaveXvfb()) return nullptr;
            m_server = std::make_unique<testing_support::Xvfb>("1400x520x24");
            auto display = m_server->Name().empty() ? nullptr : platform::MakeX11Display(m_server->Name().c_str());
            if (!display) return nullptr;
            platform::SelectDisplay(std::move(display));
        } else {
            platform::SelectDisplay(platform::MakeHeadlessDisplay(kWidth + 100, kHeight + 100));
        }
        m_backend = backend;
        m_editor = std::make_unique<Editor>();
        return m_editor.get();
    }

private:
    void Close() {
        m_editor.reset();
        platform::SelectDisplay(platform::MakeHeadlessDisplay(kWidth + 100, kHeight + 100));
        m_server.reset();
    }
    std::unique_ptr<testing_support::Xvfb> m_server;
    std::unique_ptr<Editor> m_editor;
    Backend m_backend = Backend::Headless;
};

Editors& AllEditors() {
    static Editors editors;
    return editors;
}

Editor* EditorFor(benchmark::State& state, Backend backend) {
    Editor* editor = AllEditors().Get(backend);
    if (editor == nullptr) state.SkipWithError("Xvfb is not installed (Debian package xvfb) or did not start");
    return editor;
}

void FullRepaint(benchmark::State& state, Backend backend) {
    Editor* editor = EditorFor(state, backend);
    if (editor == nullptr) return;
    editor->Place(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ::InvalidateRect(editor->view.m_hWnd, nullptr, FALSE);
        ::UpdateWindow(editor->view.m_hWnd);
        Editor::Pump();
    }
    state.SetLabel("zoom " + std::to_string(editor->view.GetZoom()).substr(0, 4));
}

// The floor: one colour over the same area of the same window.
void FillSameArea(benchmark::State& state, Backend backend) {
    Editor* editor = EditorFor(state, backend);
    if (editor == nullptr) return;
    RECT client{};
    editor->view.GetClientRect(&client);
    HBRUSH brush = ::CreateSolidBrush(RGB(255, 255, 255));
    for (auto _ : state) {
        HDC dc = ::GetDC(editor->view.m_hWnd);
        ::FillRect(dc, &client, brush);
        ::ReleaseDC(editor->view.m_hWnd, dc);
        Editor::Pump();
    }
    ::DeleteObject(brush);
}

// One cursor step: the XOR line erased and drawn again at the new position.
void CursorTick(benchmark::State& state, Backend backend) {
    Editor* editor = EditorFor(state, backend);
    if (editor == nullptr) return;
    editor->Place(0);
    const ViewRegion& region = editor->view.GetRegions().front();
    editor->view.PlayRegion(region);
    for (auto _ : state) {
        platform::AdvanceAudioClock(882, 882);
        editor->view.SendMessage(WM_TIMER, 291, 0);
        Editor::Pump();
    }
    editor->view.StopPlayback();
}

// One second of playing a region: the audio of 50 ms and a cursor step, 20 times.
void PlaySecond(benchmark::State& state, Backend backend) {
    Editor* editor = EditorFor(state, backend);
    if (editor == nullptr) return;
    editor->Place(0);
    const ViewRegion& region = editor->view.GetRegions().front();
    for (auto _ : state) {
        state.PauseTiming();
        editor->view.PlayRegion(region);
        state.ResumeTiming();
        for (int tick = 0; tick < 20; ++tick) {
            platform::AdvanceAudioClock(2205, 441);
            editor->view.SendMessage(WM_TIMER, 291, 0);
            Editor::Pump();
        }
        state.PauseTiming();
        editor->view.StopPlayback();
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(FullRepaint, Headless, Backend::Headless)->Arg(-8)->Arg(0)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillSameArea, Headless, Backend::Headless)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CursorTick, Headless, Backend::Headless)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlaySecond, Headless, Backend::Headless)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, X11, Backend::X11)->Arg(-8)->Arg(0)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillSameArea, X11, Backend::X11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CursorTick, X11, Backend::X11)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlaySecond, X11, Backend::X11)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
