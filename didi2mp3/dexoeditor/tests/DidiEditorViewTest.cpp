// The waveform view: its data and grid, zoom, painting, and lyric timing with Space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "didi2mp3/dexoeditor/tests/ViewTestSupport.h"
#include "platform/gdi/Png.h"

using namespace editor_testing;

namespace {

using Lines = std::vector<std::string>;

class DidiEditorViewTest : public ViewTest {
protected:
    // The model's lyric lines as (start seconds, end seconds, text).
    struct Timed {
        double start;
        double end;
        std::string text;
    };
    std::vector<Timed> ModelLyrics() const {
        std::vector<LyricLine> lines;
        model.GetLyrics(&lines);
        std::vector<Timed> out;
        for (const LyricLine& line : lines)
            out.push_back(Timed{music.BytesToSeconds(line.start), music.BytesToSeconds(line.end), line.text.value_or("")});
        return out;
    }
    void ExpectLyrics(const std::vector<Timed>& expected) const {
        const std::vector<Timed> got = ModelLyrics();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, expected[i].start, 0.001) << i;
            EXPECT_NEAR(got[i].end, expected[i].end, 0.001) << i;
            EXPECT_EQ(got[i].text, expected[i].text) << i;
        }
    }

    // Enters three lines and times them: starts 0 (stamped in the first half second), 2.75
    // and 4.75 s, ends 1.75, 3.75 and 5.75 s; checks the lyric box after every press.
    void TimeThreeLines() {
        view.script = AnswerOk({"one", "two", "three"}, "https://fb.example/x", "https://ms.example/x");
        Key(VK_INSERT);
        ASSERT_TRUE(view.InLyricMode());
        EXPECT_EQ(view.LyricBoxLines(), (Lines{"one", "two", "three"}));
        struct Press {
            double advance;
            Lines box;
        };
        const Press presses[] = {
            {0.0, {"one", "two", "three"}},  // starts the song, times nothing
            {0.25, {"[0:00.00]\"one\"", "two", "three"}},
            {2.0, {"[0:00.00]\"one\"\n[0:01.75]\"\"", "two", "three"}},
            {1.0, {"[0:00.00]\"one\"\n[0:01.75]\"\"", "[0:02.75]\"two\"", "three"}},
            {1.0, {"[0:00.00]\"one\"\n[0:01.75]\"\"", "[0:02.75]\"two\"\n[0:03.75]\"\"", "three"}},
            {1.0, {"[0:00.00]\"one\"\n[0:01.75]\"\"", "[0:02.75]\"two\"\n[0:03.75]\"\"", "[0:04.75]\"three\""}},
            {1.0, {"one"}},  // all timed: the preview state shows one line
        };
        int count = 0;
        for (const Press& press : presses) {
            Advance(press.advance);
            Key(VK_SPACE);
            ++count;
            EXPECT_EQ(view.LyricBoxLines(), press.box) << "after press " << count;
            EXPECT_EQ(music.IsPlaying(-1) != 0, count < 7) << "after press " << count;
        }
        EXPECT_FALSE(view.IsTimingPlayback());
        EXPECT_TRUE(view.AllLinesTimed());
        EXPECT_EQ(view.GetCurrentLine(), -1);
        ExpectLyrics({{0.0, 1.75, "one"}, {2.75, 3.75, "two"}, {4.75, 5.75, "three"}});
    }

    // A file loaded but never scanned. The view keeps the file it is given until it is
    // destroyed in TearDown, so the file lives as long as the fixture.
    CMusicFile unscanned;
};

TEST_F(DidiEditorViewTest, RefusesMissingDataAndIgnoresKeysUntilItArrives) {
    LoadTrack(4);
    EXPECT_FALSE(view.SetData(nullptr, &music, std::make_unique<std::vector<DWORD>>(), 120));
    EXPECT_FALSE(view.SetData(&model, nullptr, std::make_unique<std::vector<DWORD>>(), 120));
    EXPECT_FALSE(view.SetData(&model, &music, nullptr, 120));
    EXPECT_FALSE(view.HasData());

    view.script = AnswerOk({"one"});
    for (WPARAM key : {VK_SPACE, VK_INSERT, static_cast<WPARAM>('O'), VK_DELETE}) Key(key);
    EXPECT_EQ(view.dialogRuns, 0);
    EXPECT_FALSE(music.IsPlaying(-1));
    EXPECT_FLOAT_EQ(view.GetZoom(), 1.0f);
    EXPECT_TRUE(view.GetLyricLines().empty());

    // A file that was never scanned has no column width: the view stays empty.
    ASSERT_TRUE(unscanned.Load((dir.Path() / "track.ogg").wstring().c_str()));
    ASSERT_TRUE(view.SetData(&model, &unscanned, std::make_unique<std::vector<DWORD>>(10, 1000), 120));
    EXPECT_FALSE(view.HasData());
    EXPECT_TRUE(view.GetGrid().empty());
    Key(VK_SPACE);
    Key(VK_INSERT);
    Click(5);
    EXPECT_EQ(view.dialogRuns, 0);
    EXPECT_TRUE(view.GetRegions().empty());
}

TEST_F(DidiEditorViewTest, TheGridFollowsTheTempo) {
    LoadTrack(10);
    const std::vector<DWORD> scanned = *levels;
    const int columns = static_cast<int>(scanned.size());
    const int first = static_cast<int>(music.GetFirstSound() / music.GetBytesPerLevel());
    ASSERT_GT(first, 40);
    struct Case {
        int bpm;
        int bar;  // columns
    };
    const double length = music.GetLengthSeconds();
    const Case cases[] = {
        {120, static_cast<int>(columns / length * 2.0)},
        {60, static_cast<int>(columns / length * 4.0)},
        {100, static_cast<int>(columns / length * 2.4)},
        {0, columns},  // no tempo: a bar is the whole song
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(view.SetData(&model, &music, std::make_unique<std::vector<DWORD>>(scanned), c.bpm));
        EXPECT_EQ(view.GetBarColumns(), c.bar) << c.bpm;
        std::vector<int> grid;
        for (int g = first; g < columns; g += c.bar) grid.push_back(g);
        EXPECT_EQ(view.GetGrid(), grid) << c.bpm;
    }
    EXPECT_EQ(view.GetGrid(), std::vector<int>{first});
}

TEST_F(DidiEditorViewTest, ZoomClimbsItsLadderAndTheWheelTurnsIt) {
    LoadTrack(10);
    Give();
    const int columns = static_cast<int>(view.GetTotalSize().cx);
    std::vector<float> out;
    for (int i = 0; i < 9; ++i) {
        Key(i % 2 == 0 ? VK_OEM_MINUS : 'P');
        out.push_back(view.GetZoom());
    }
    EXPECT_EQ(out, (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.2f}));
    std::vector<float> in;
    for (int i = 0; i < 18; ++i) {
        Key(i % 2 == 0 ? VK_OEM_PLUS : 'O');
        in.push_back(view.GetZoom());
    }
    EXPECT_EQ(in, (std::vector<float>{0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f,
                                      7.0f, 8.0f, 9.0f, 10.0f, 10.0f}));
    EXPECT_EQ(view.GetTotalSize().cx, columns * 10);

    // A turn towards the user zooms out, away from the user in; the scroll offset keeps its place.
    view.ScrollToPosition(POINT{1000, 0});
    platform::DeliverMouse(Screen(1200), WM_MOUSEWHEEL, 0, -1);
    Pump();
    EXPECT_FLOAT_EQ(view.GetZoom(), 9.0f);
    EXPECT_EQ(view.GetScrollPosition().x, 900);
    platform::DeliverMouse(Screen(1000), WM_MOUSEWHEEL, 0, 1);
    Pump();
    EXPECT_FLOAT_EQ(view.GetZoom(), 10.0f);
    EXPECT_EQ(view.GetScrollPosition().x, 1000);
}

TEST_F(DidiEditorViewTest, SpaceTimesThreeLinesInSevenPressesThenPreviews) {
    LoadTrack(10);
    Give();
    Key(VK_SPACE);  // no lines yet: nothing
    EXPECT_FALSE(music.IsPlaying(-1));

    TimeThreeLines();
    char facebook[256] = {};
    char mySpace[256] = {};
    model.GetSocial(facebook, sizeof facebook, mySpace, sizeof mySpace);
    EXPECT_STREQ(facebook, "https://fb.example/x");
    EXPECT_STREQ(mySpace, "https://ms.example/x");

    // The eighth press plays the preview, which follows the lines as the song plays.
    Key(VK_SPACE);
    EXPECT_TRUE(view.IsPreviewPlaying());
    EXPECT_TRUE(music.IsPlaying(-1));
    EXPECT_EQ(view.GetCurrentLine(), 0);
    Tick();
    EXPECT_EQ(view.LyricBoxLines(), Lines{"one"});
    Advance(2.0);
    Tick();
    EXPECT_EQ(view.GetCurrentLine(), 1);
    EXPECT_EQ(view.LyricBoxLines(), Lines{"two"});
    ASSERT_TRUE(status.playback.has_value());
    EXPECT_NEAR(*status.playback, 2.0, 0.01);

    Key(VK_SPACE);  // ends the preview
    EXPECT_FALSE(view.IsPreviewPlaying());
    EXPECT_FALSE(music.IsPlaying(-1));
    EXPECT_EQ(view.GetCurrentLine(), -1);
    EXPECT_FALSE(status.playback.has_value());
}

TEST_F(DidiEditorViewTest, StampsNeverGoBackWhenTheSongWraps) {
    LoadTrack(4);  // 6 s
    Give();
    view.script = AnswerOk({"one", "two"});
    Key(VK_INSERT);
    Key(VK_SPACE);
    Advance(5.0);
    Key(VK_SPACE);  // start of one: 4.5 s
    Advance(2.0);   // the song wrapped: about 1 s
    Key(VK_SPACE);  // end of one: not before its start
    Advance(0.2);
    Key(VK_SPACE);  // start of two: not before the end of one
    Advance(1.0);
    Key(VK_SPACE);
    const double start = music.BytesToSeconds(view.GetLyricLines()[0].start);
    EXPECT_NEAR(start, 4.5, 0.001);
    EXPECT_NEAR(music.BytesToSeconds(view.GetLyricLines()[0].end), start, 0.001);
    EXPECT_NEAR(music.BytesToSeconds(view.GetLyricLines()[1].start), start, 0.001);
    EXPECT_EQ(view.GetLyricLines()[1].end, view.GetLyricLines()[1].start);
}

TEST_F(DidiEditorViewTest, CancelStopsTimingAndKeepsTheTimedLyrics) {
    LoadTrack(10);
    Give();
    TimeThreeLines();

    // New lines do not replace the timed ones until their timing is complete.
    view.script = AnswerOk({"a", "b"});
    Key(VK_INSERT);
    Key(VK_SPACE);
    Advance(1.0);
    Key(VK_SPACE);
    EXPECT_TRUE(view.IsTimingPlayback());
    EXPECT_TRUE(music.IsPlaying(-1));

    view.script = nullptr;  // Cancel
    Key(VK_INSERT);
    EXPECT_EQ(view.dialogRuns, 3);
    EXPECT_FALSE(music.IsPlaying(-1));
    EXPECT_FALSE(view.IsTimingPlayback());
    EXPECT_EQ(view.GetCurrentLine(), -1);
    EXPECT_FALSE(view.InLyricMode());
    EXPECT_FALSE(status.playback.has_value());
    ASSERT_EQ(view.GetLyricLines().size(), 2u);
    EXPECT_EQ(view.GetLyricLines()[0].text, "a");
    ExpectLyrics({{0.0, 1.75, "one"}, {2.75, 3.75, "two"}, {4.75, 5.75, "three"}});
    Key(VK_SPACE);  // no current line: nothing
    EXPECT_FALSE(music.IsPlaying(-1));

    // OK without lines clears the model's lyrics.
    view.script = AnswerOk({});
    Key(VK_INSERT);
    EXPECT_TRUE(view.GetLyricLines().empty());
    ExpectLyrics({});
}

TEST_F(DidiEditorViewTest, TheLyricBoxStaysInPlaceWhileScrolling) {
    LoadTrack(20);
    Give();
    Key('O');  // twice as wide as the window
    view.script = AnswerOk({"first line", "second", "third"});
    Key(VK_INSERT);
    Pump();
    const RECT box = view.GetLyricBox();
    ASSERT_GT(box.right - box.left, 20);
    EXPECT_EQ(box.top, 30);
    RECT client{};
    view.GetClientRect(&client);
    EXPECT_EQ(box.left, (client.right - (box.right - box.left)) / 2);

    for (int step = 0; step < 3; ++step) {
        view.SendMessage(WM_HSCROLL, SB_PAGEDOWN, 0);
        Pump();
        EXPECT_GT(view.GetScrollPosition().x, 0);
        const RECT now = view.GetLyricBox();
        EXPECT_TRUE(EqualRect(&now, &box));
        auto pixels = platform::WindowPixels(view.m_hWnd);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->Get(box.left + 2, box.top + 2) & 0xFFFFFF, 0u);
        EXPECT_EQ(pixels->Get(box.right - 3, box.bottom - 3) & 0xFFFFFF, 0u);
    }
}

TEST_F(DidiEditorViewTest, InsertRunsTheLyricDialog) {
    LoadTrack(4);
    Give();
    view.realDialog = true;
    static std::wstring shown;
    const auto answer = [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND dialog = ::GetActiveWindow();
        if (CWnd::WindowText(dialog) != L"Lyric Dialog") return;
        ::KillTimer(nullptr, id);
        shown = CWnd::WindowText(::GetDlgItem(dialog, 1009));
        ::SetDlgItemTextW(dialog, 1009, L"la la\r\nlo");
        ::SetDlgItemTextW(dialog, 1011, L"https://fb.example/y");
        ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    };
    ::SetTimer(nullptr, 0, 1, answer);
    Key(VK_INSERT);
    EXPECT_EQ(shown, L"");
    ASSERT_EQ(view.GetLyricLines().size(), 2u);
    EXPECT_EQ(view.GetLyricLines()[1].text, "lo");
    EXPECT_EQ(view.GetFacebook(), "https://fb.example/y");
    EXPECT_EQ(view.GetCurrentLine(), 0);
    EXPECT_EQ(::GetFocus(), view.m_hWnd);

    ::SetTimer(nullptr, 0, 1, answer);
    Key(VK_INSERT);
    EXPECT_EQ(shown, L"la la\r\nlo");
}

// Reads a picture back as the PNG the test writes.
std::uint32_t Rgb(const platform::Surface& s, int x, int y) { return s.Get(x, y) & 0xFFFFFF; }

TEST_F(DidiEditorViewTest, PaintsTheTrackRegionsGridAndCursor) {
    LoadTrack(20);
    Give(120, {{300, 500}});
    Click(400);  // selects the region and plays it
    ASSERT_TRUE(music.IsPlaying(Bytes(300)));
    Advance(1.2);
    Tick();
    const int cursor = view.GetCursorX();
    EXPECT_EQ(cursor, 360);
    ASSERT_EQ(std::count(view.GetGrid().begin(), view.GetGrid().end(), cursor), 0);
    Pump();

    auto window = platform::WindowPixels(view.m_hWnd);
    ASSERT_TRUE(window);
    const std::string path = (dir.Path() / "view.png").string();
    ASSERT_TRUE(platform::SavePicturePng(*window, path));
    auto png = platform::LoadPngFile(path);
    ASSERT_TRUE(png);
    const platform::Surface& s = *png;
    RECT client{};
    view.GetClientRect(&client);
    const int mid = client.bottom / 2;

    EXPECT_EQ(Rgb(s, 10, 100), 0x808080u);       // leading silence
    EXPECT_EQ(Rgb(s, 400, mid - 2), 0xFF5151u);   // the selected region tints the waveform
    EXPECT_EQ(Rgb(s, 400, 50), 0xFFFFFFu);        // but not the white around it
    EXPECT_EQ(Rgb(s, cursor, 50), 0x009BFFu);     // the orange cursor over white
    const auto columnHas = [&s](int x, std::uint32_t color) {
        for (int y = 30; y < 60; ++y)
            if (Rgb(s, x, y) == color) return true;
        return false;
    };
    EXPECT_TRUE(columnHas(300, 0x1E9956u));  // the region's outline
    const auto& grid = view.GetGrid();
    const auto line = std::find_if(grid.begin(), grid.end(), [](int g) { return g > 520 && g < 780; });
    ASSERT_NE(line, grid.end());
    EXPECT_TRUE(columnHas(*line, 0x969696u));        // a grid line
    EXPECT_EQ(Rgb(s, *line + 3, mid - 2), 0u);       // plain waveform beside it
    EXPECT_FALSE(columnHas(*line + 3, 0x969696u));
}

TEST_F(DidiEditorViewTest, TheRulersFirstLabelIsWhollyInsideTheView) {
    LoadTrack(4);
    Give(120);
    auto window = platform::WindowPixels(view.m_hWnd);
    ASSERT_TRUE(window);
    const platform::Surface& s = *window;
    // The label's ink: dark pixels in its row (the ruler line and ticks lie above it).
    const auto inkIn = [&s](int x) {
        for (int y = 11; y < 26; ++y)
            if ((Rgb(s, x, y) & 0xFF) < 0x60 && ((Rgb(s, x, y) >> 8) & 0xFF) < 0x60) return true;
        return false;
    };
    int first = -1, last = -1;
    for (int x = 0, gap = 0; x < 200 && gap < 8; ++x) {
        if (!inkIn(x)) {
            gap += first >= 0 ? 1 : 0;
            continue;
        }
        if (first < 0) first = x;
        last = x;
        gap = 0;
    }
    HDC dc = ::GetDC(view.m_hWnd);
    auto font = reinterpret_cast<HGDIOBJ>(view.SendMessage(WM_GETFONT));
    HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE whole{};
    ::GetTextExtentPoint32W(dc, L"0:00,00", 7, &whole);
    ::SelectObject(dc, old);
    ::ReleaseDC(view.m_hWnd, dc);
    ASSERT_GE(first, 0);
    EXPECT_LE(first, 2);  // "0:00,00" starts at the view's left edge...
    EXPECT_GE(last - first + 1, whole.cx - 3);  // ...and is there in full
}

// The ruler's ticks lie at whole milliseconds: the zoom levels that are no exact binary
// fractions (0.2, 0.4, 0.8...) label their ticks "0:10,00", not "0:09,99".
TEST(DidiEditorViewRuler, LabelsComeFromWholeMilliseconds) {
    struct Case {
        float zoom;
        long long tick;
        const char* label;
    };
    for (const Case& c : {Case{0.2f, 1, "0:10,00"}, Case{0.2f, 6, "1:00,00"}, Case{0.4f, 4, "0:20,00"},
                          Case{0.8f, 1, "0:02,50"}, Case{0.8f, 4, "0:10,00"}, Case{0.3f, 3, "0:20,00"},
                          Case{1.0f, 31, "1:02,00"}, Case{10.0f, 3, "0:00,60"}}) {
        EXPECT_EQ(CDidiEditorView::RulerLabel(CDidiEditorView::RulerStepMs(c.zoom) * c.tick), c.label)
            << "zoom " << c.zoom << ", tick " << c.tick;
    }
}

// A view without a track (loading, an unreadable file, a frame without one) shows the
// window colour.
TEST_F(DidiEditorViewTest, AnEmptyViewShowsTheWindowColour) {
    ::InvalidateRect(view.m_hWnd, nullptr, TRUE);
    ::UpdateWindow(view.m_hWnd);
    auto window = platform::WindowPixels(view.m_hWnd);
    ASSERT_TRUE(window);
    const COLORREF colour = ::GetSysColor(COLOR_WINDOW);
    const std::uint32_t expected = (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
                                   (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
    EXPECT_EQ(Rgb(*window, window->Width() / 2, window->Height() / 2), expected);
    EXPECT_EQ(Rgb(*window, 5, 5), expected);
}

}  // namespace
