// The waveform view in a plain host window on the headless display, on a generated track,
// with a status updater that records what it is told and a lyric dialog that a test scripts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/DidiEditorView.h"
#include "didi2mp3/dexoeditor/LyricFrame.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "didi2mp3/dexoeditor/StatusUpdater.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"
#include "testing/TempDir.h"

namespace editor_testing {

class FakeStatus : public IStatusUpdater {
public:
    void SetSelectionStart(double seconds) override { start = seconds; }
    void SetSelectionEnd(double seconds) override { end = seconds; }
    void SetSelectionLength(double seconds) override { length = seconds; }
    void ClearSelection() override { start = end = length = std::nullopt; }
    void SetPlaybackPosition(double seconds) override { playback = seconds; }
    void ClearPlaybackPosition() override { playback = std::nullopt; }

    std::optional<double> start, end, length, playback;
};

// The view with its lyric dialog replaced by a script (Cancel without one).
class TestView : public CDidiEditorView {
public:
    using CDidiEditorView::CDidiEditorView;
    std::function<INT_PTR(CLyricFrame&)> script;
    int dialogRuns = 0;
    bool realDialog = false;

protected:
    INT_PTR RunLyricDialog(CLyricFrame& dialog) override {
        ++dialogRuns;
        if (realDialog) return CDidiEditorView::RunLyricDialog(dialog);
        return script ? script(dialog) : IDCANCEL;
    }
};

// A dialog script: OK with these lines and links.
inline std::function<INT_PTR(CLyricFrame&)> AnswerOk(std::vector<std::string> lines, const char* facebook = "",
                                                     const char* mySpace = "") {
    return [=](CLyricFrame& dialog) {
        dialog.SetLines(lines);
        dialog.SetFacebook(facebook);
        dialog.SetMySpace(mySpace);
        return static_cast<INT_PTR>(IDOK);
    };
}

inline void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// One second of the manual audio clock.
inline void Advance(double seconds) { platform::AdvanceAudioClock(static_cast<DWORD>(seconds * 44100 + 0.5), 4410); }

struct Columns {
    int start;
    int end;
    bool operator==(const Columns&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Columns& c) {
    return out << "[" << c.start << ", " << c.end << "]";
}

class ViewTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 300;
    static constexpr int kY = 100;  // client y of every pointer message

    void SetUp() override {
        ASSERT_EQ(platform::CurrentAudioOutput(), platform::AudioOutput::NullManualClock);
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1280, 768));
        ASSERT_TRUE(host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, nullptr, 0));
        ASSERT_TRUE(view.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, &host, 1));
        ::SetFocus(view.m_hWnd);
        Pump();
    }
    void TearDown() override {
        view.DestroyWindow();
        host.DestroyWindow();
    }

    // A track of 1 s silence, `tone` seconds of a steady tone and 1 s silence; loaded and scanned.
    void LoadTrack(double tone = 20) {
        namespace ts = testing_support;
        ts::Pcm pcm = ts::Silence(1.0);
        ts::Append(pcm, ts::Tone(tone, 220, 0.5));
        ts::Append(pcm, ts::Silence(1.0));
        const auto path = dir.Path() / "track.ogg";
        ts::WriteAudioFile(path, pcm);
        ASSERT_TRUE(music.Load(path.wstring().c_str()));
        levels = std::make_unique<std::vector<DWORD>>();
        ASSERT_TRUE(music.ScanLevels(levels.get()));
    }
    // Hands the data to the view (the loops of the model first, in columns).
    void Give(int bpm = 120, const std::vector<Columns>& loops = {}) {
        const LONGLONG bpc = music.GetBytesPerLevel();
        for (const Columns& c : loops) model.AddLoop(c.start * bpc, c.start * bpc, c.end * bpc);
        ASSERT_TRUE(view.SetData(&model, &music, std::move(levels), bpm));
        Pump();
    }

    std::vector<Columns> Loops() const {
        std::vector<LoopRegion> loops;
        model.GetLoops(&loops);
        std::vector<Columns> out;
        const LONGLONG bpc = music.GetBytesPerLevel();
        for (const LoopRegion& loop : loops) {
            EXPECT_EQ(loop.key, loop.start);
            out.push_back(Columns{static_cast<int>(loop.start / bpc), static_cast<int>(loop.end / bpc)});
        }
        return out;
    }
    std::vector<Columns> ViewRegions() const {
        std::vector<Columns> out;
        for (const ViewRegion& r : view.GetRegions()) out.push_back(Columns{r.start, r.end});
        return out;
    }
    LONGLONG Bytes(int column) const { return static_cast<LONGLONG>(column) * music.GetBytesPerLevel(); }

    // Pointer input at logical x, through the display as a user's would come.
    POINT Screen(int logicalX) {
        POINT p{logicalX - view.GetScrollPosition().x, kY};
        ::ClientToScreen(view.m_hWnd, &p);
        return p;
    }
    void Mouse(UINT message, int x, WPARAM keys = 0) {
        platform::DeliverMouse(Screen(x), message, keys);
        Pump();
    }
    void Drag(int from, int to, WPARAM keys = 0, bool release = true) {
        Mouse(WM_MOUSEMOVE, from, keys);
        Mouse(WM_LBUTTONDOWN, from, keys | MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, (from + to) / 2, keys | MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, to, keys | MK_LBUTTON);
        if (release) Mouse(WM_LBUTTONUP, to, keys);
    }
    void Click(int x) {
        Mouse(WM_MOUSEMOVE, x);
        Mouse(WM_LBUTTONDOWN, x, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x);
    }
    void RightClick(int x) {
        Mouse(WM_MOUSEMOVE, x);
        Mouse(WM_RBUTTONDOWN, x, MK_RBUTTON);
        Mouse(WM_RBUTTONUP, x);
    }
    void Key(WPARAM key) {
        ::SetFocus(view.m_hWnd);
        platform::DeliverKey(WM_KEYDOWN, key, 0);
        Pump();
    }
    void Char(wchar_t c) {
        ::SetFocus(view.m_hWnd);
        platform::DeliverKey(WM_CHAR, c, 0);
        Pump();
    }
    void Tick() { view.SendMessage(WM_TIMER, 291, 0); }

    testing_support::TempDir dir;
    // Before the music file opens the audio device: nothing plays but what a test advances.
    const bool manualClock = (platform::SetAudioOutput(platform::AudioOutput::NullManualClock), true);
    CMusicFile music;
    CComposition model;
    std::unique_ptr<std::vector<DWORD>> levels;
    FakeStatus status;
    CWnd host;
    TestView view{&status};
};

}  // namespace editor_testing
