#include <gtest/gtest.h>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/kernel/tests/TempDir.h"

using namespace testing_support;
using Attributes = CComposition::Attributes;

namespace {

constexpr LONGLONG kSecond = 44100 * 4;

LONGLONG At(double seconds) {
    return static_cast<LONGLONG>(seconds * 100 + 0.5) * kSecond / 100;
}

CComposition::AttributeLookup LookupIn(const Attributes& attributes) {
    return [attributes](const std::wstring& name) -> std::optional<std::wstring> {
        for (const auto& [key, value] : attributes)
            if (key == name)
                return value;
        return std::nullopt;
    };
}

// A song whose first sound is at 0.5 s and last sound at 30.5 s.
class CompositionTest : public testing::Test {
protected:
    void SetUp() override {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        Pcm pcm = Silence(0.5);
        Append(pcm, Tone(30, 440, 0.5));
        Append(pcm, Silence(1.0));
        const auto path = dir.Path() / "song.ogg";
        WriteAudioFile(path, pcm);
        ASSERT_TRUE(music.Load(path.wstring().c_str()));
        std::vector<DWORD> levels;
        ASSERT_TRUE(music.ScanLevels(&levels));
        ASSERT_EQ(music.GetFirstSound(), At(0.5));
        ASSERT_EQ(music.GetLastSound(), At(30.5));
    }

    // A model read from a document that gives only the tempo.
    void ReadWithBpm(CComposition& model, const wchar_t* bpm) {
        const Attributes document = {{L"Version", L"1.1"}, {L"JovType", L"Dexodance3"}, {L"BPM", bpm}};
        model.ReadAttributes(L"song-7", L"<xml/>", LookupIn(document), document.size(), music);
    }

    static Attributes Head(const std::wstring& bpm) {
        return {{L"Version", L"1.1"},         {L"JovType", L"Dexodance3"},  {L"SongID", L"song-7"},
                {L"Author Name", L"no artist"}, {L"Title", L"no title"},      {L"Album Name", L"no album"},
                {L"Date of Creation", L""},   {L"Type of Music", L""},      {L"Form", L""},
                {L"BPM", bpm},                {L"BPMS", L"4"},              {L"Audio Sample Rate", L""},
                {L"Audio Sample Size", L""},  {L"Stereo", L""},             {L"BasicDidi", L"YES"}};
    }

    static void AddPart(Attributes& a, int n, const wchar_t* bars, const wchar_t* start, const wchar_t* loop) {
        a.emplace_back(L"PART MEASURE " + std::to_wstring(n), bars);
        a.emplace_back(L"START PART " + std::to_wstring(n), start);
        a.emplace_back(L"LOOP PART " + std::to_wstring(n), loop);
    }

    TempDir dir;
    CMusicFile music;
};

}  // namespace

TEST(CompositionModel, Loops) {
    CComposition model;
    EXPECT_TRUE(model.AddLoop(300, 300, 400));
    EXPECT_TRUE(model.AddLoop(100, 100, 200));
    EXPECT_FALSE(model.AddLoop(100, 100, 999));
    EXPECT_TRUE(model.ReplaceLoop(100, 100, 100, 250));  // same key: keeps its place
    EXPECT_FALSE(model.ReplaceLoop(100, 300, 300, 350));  // the new key is another loop's
    EXPECT_TRUE(model.ReplaceLoop(300, 500, 500, 600));
    EXPECT_FALSE(model.ReplaceLoop(42, 43, 43, 44));
    EXPECT_FALSE(model.DeleteLoop(42));
    EXPECT_FALSE(model.GetLoops(nullptr));
    std::vector<LoopRegion> loops;
    ASSERT_TRUE(model.GetLoops(&loops));
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].key, 100);
    EXPECT_EQ(loops[0].end, 250);
    EXPECT_EQ(loops[1].key, 500);
    EXPECT_TRUE(model.DeleteLoop(100));
    loops.clear();
    model.GetLoops(&loops);
    EXPECT_EQ(loops.size(), 1u);
}

TEST(CompositionModel, LyricsAndSocial) {
    CComposition model;
    EXPECT_FALSE(model.SetLyric(0, LyricLine{1, 2, "x"}));  // no lines yet
    EXPECT_TRUE(model.ResetLyrics(2));
    EXPECT_TRUE(model.SetLyric(1, LyricLine{10, 20, "second"}));
    EXPECT_FALSE(model.SetLyric(2, LyricLine{}));
    std::vector<LyricLine> lines;
    ASSERT_TRUE(model.GetLyrics(&lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].start, -1);
    EXPECT_FALSE(lines[0].text);
    EXPECT_EQ(lines[1].text, "second");
    EXPECT_TRUE(model.ClearLyrics());
    lines.clear();
    model.GetLyrics(&lines);
    EXPECT_TRUE(lines.empty());

    char facebook[8] = "keep";
    char mySpace[32] = "keep";
    model.GetSocial(facebook, sizeof(facebook), mySpace, sizeof(mySpace));
    EXPECT_STREQ(facebook, "keep");  // empty values leave the buffers alone
    model.SetSocial("fb.com/zoé-long-name", nullptr);
    model.GetSocial(facebook, sizeof(facebook), mySpace, sizeof(mySpace));
    EXPECT_STREQ(facebook, "fb.com/");  // cut to the buffer
    EXPECT_STREQ(mySpace, "keep");
    model.SetSocial(std::string(300, 'a').c_str(), "ms");
    char big[400];
    model.GetSocial(big, sizeof(big), mySpace, sizeof(mySpace));
    EXPECT_EQ(std::string(big), std::string(255, 'a'));
    EXPECT_STREQ(mySpace, "ms");
}

TEST(LyricTime, ParseAndWrite) {
    const struct {
        const char* tag;
        double seconds;
    } cases[] = {
        {"[1:05.50]", 65.5}, {"[0:07.25]", 7.25}, {"[60:05.00]", 3605}, {"[1:05]", 60},
        {"1:05.50]", -1},    {"[1:05.50", -1},    {"]1:05.50[", -1},    {"[105.50]", -1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ParseLyricTime(c.tag), c.seconds, 1e-5) << c.tag;
    EXPECT_EQ(LyricTimeText(65.5), "1:05.50");
    EXPECT_EQ(LyricTimeText(3605.5), "60:05.50");
    EXPECT_EQ(LyricTimeText(-1), "0:00.00");
}

// An empty model of a song at 120 BPM: one part from the first to the last sound.
TEST_F(CompositionTest, EmptyModelWritesOnePart) {
    CComposition model;
    ReadWithBpm(model, L"120");
    Attributes expected = Head(L"120");
    AddPart(expected, 1, L"15", L"0.000000", L"NO");
    expected.emplace_back(L"Part Count", L"1");
    EXPECT_EQ(model.BuildAttributes(music), expected);
}

TEST_F(CompositionTest, LoopsBecomePartsAndReadBack) {
    CComposition model;
    ReadWithBpm(model, L"120");
    model.AddLoop(At(4.5), At(4.5), At(8.5));
    model.AddLoop(At(8.5), At(8.5), At(16.5));
    model.SetSocial("fb", "ms");
    Attributes expected = Head(L"120");
    AddPart(expected, 1, L"2", L"0.000000", L"NO");
    AddPart(expected, 2, L"2", L"4.000000", L"YES");
    AddPart(expected, 3, L"4", L"8.000000", L"YES");
    AddPart(expected, 4, L"7", L"16.000000", L"NO");
    expected.emplace_back(L"Part Count", L"4");
    expected.emplace_back(L"Facebook", L"fb");
    expected.emplace_back(L"MySpace", L"ms");
    const Attributes written = model.BuildAttributes(music);
    EXPECT_EQ(written, expected);

    CComposition reread;
    reread.ReadAttributes(L"song-7", L"<xml/>", LookupIn(written), written.size(), music);
    std::vector<LoopRegion> loops;
    reread.GetLoops(&loops);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].start, At(4.5));
    EXPECT_EQ(loops[0].end, At(8.5));
    EXPECT_EQ(loops[1].start, At(8.5));
    EXPECT_EQ(loops[1].end, At(16.5));
    EXPECT_EQ(reread.BuildAttributes(music), written);
}

// Save, read, save: a loop that ends at the last sound keeps its end, nothing grows, and
// a loop reaching before the first sound is written from 0.
TEST_F(CompositionTest, SaveReadSaveIsStable) {
    CComposition model;
    ReadWithBpm(model, L"128");
    model.AddLoop(At(0.2), At(0.2), At(4.5));
    model.AddLoop(At(4.5), At(4.5) + 8, At(8.5));  // within 10 bytes of the last end: no part between
    model.AddLoop(At(12.5), At(12.5), At(30.5));
    model.ResetLyrics(3);
    model.SetLyric(0, LyricLine{At(65.5), At(67.25), "Hello"});
    model.SetLyric(1, LyricLine{At(3605.29), At(3610.01), "an hour \"in\""});
    const Attributes first = model.BuildAttributes(music);
    ASSERT_EQ(LookupIn(first)(L"Part Count"), L"4");
    EXPECT_EQ(LookupIn(first)(L"START PART 1"), L"0.000000");
    EXPECT_EQ(LookupIn(first)(L"Lyrics"),
              L"[1:05.50]\"Hello\"\\r\\n[1:07.25]\"\"\\r\\n"
              L"[60:05.29]\"an hour \"in\"\"\\r\\n[60:10.01]\"\"\\r\\n");

    CComposition reread;
    reread.ReadAttributes(L"song-7", L"<xml/>", LookupIn(first), first.size(), music);
    std::vector<LoopRegion> loops;
    reread.GetLoops(&loops);
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[0].start, At(0.5));
    EXPECT_EQ(loops[2].end, At(30.5));
    std::vector<LyricLine> lines;
    reread.GetLyrics(&lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].start, At(3605.29));
    EXPECT_EQ(lines[1].text, "an hour \"in\"");
    EXPECT_EQ(reread.BuildAttributes(music), first);
}

TEST_F(CompositionTest, TempoZeroWritesOneBarParts) {
    CComposition model;
    ReadWithBpm(model, L"0");  // a steady tone has no tempo either
    ASSERT_EQ(model.GetBpm(), 0);
    model.AddLoop(At(4.5), At(4.5), At(20.5));
    const Attributes written = model.BuildAttributes(music);
    const auto lookup = LookupIn(written);
    for (const wchar_t* key : {L"PART MEASURE 1", L"PART MEASURE 2", L"PART MEASURE 3"})
        EXPECT_EQ(lookup(key), L"1") << key;
}

TEST_F(CompositionTest, VersionOnePointZeroCountsFromTheStart) {
    Attributes document = {{L"Version", L"1.0"}, {L"JovType", L"x"}, {L"BPM", L"120abc"}, {L"Part Count", L"2"},
                           {L"START PART 1", L"2.0"}, {L"START PART 2", L"6.0"}, {L"LOOP PART 2", L"NO"}};
    CComposition model;
    model.ReadAttributes(L"id", L"<xml/>", LookupIn(document), document.size(), music);
    EXPECT_EQ(model.GetBpm(), 120);
    std::vector<LoopRegion> loops;
    model.GetLoops(&loops);
    ASSERT_EQ(loops.size(), 1u);  // part 1 has no LOOP PART key: a loop
    EXPECT_EQ(loops[0].start, At(2.0));
    EXPECT_EQ(loops[0].end, At(6.0));

    document[0].second = L"1.1";
    CComposition other;
    other.ReadAttributes(L"id", L"<xml/>", LookupIn(document), document.size(), music);
    loops.clear();
    other.GetLoops(&loops);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].start, At(2.5));
}

// Without "Version" or "JovType", or without a document, the model has only the tags and tempo.
TEST_F(CompositionTest, UnreadableDocumentsFallBackToTheMusicFile) {
    const Attributes noJovType = {{L"Version", L"1.1"}, {L"Title", L"kept"}, {L"Part Count", L"1"},
                                  {L"START PART 1", L"1.0"}};
    const Attributes noVersion = {{L"JovType", L"x"}, {L"Part Count", L"1"}, {L"START PART 1", L"1.0"}};
    for (const Attributes* document : {&noJovType, &noVersion, static_cast<const Attributes*>(nullptr)}) {
        CComposition model;
        model.ReadAttributes(L"id", L"", document ? LookupIn(*document) : nullptr, document ? document->size() : 0,
                             music);
        std::vector<LoopRegion> loops;
        model.GetLoops(&loops);
        EXPECT_TRUE(loops.empty());
        EXPECT_EQ(model.GetAuthorName(), L"no artist");
        EXPECT_EQ(model.GetTitle(), L"no title");
        EXPECT_EQ(model.GetBpm(), 0);
        EXPECT_EQ(model.GetTrackLength(), music.GetLengthBytes());
    }
}

// A huge part count in a small document ends with the document.
TEST_F(CompositionTest, PartCountIsBoundedByTheDocument) {
    const Attributes document = {{L"Version", L"1.1"}, {L"JovType", L"x"}, {L"Part Count", L"2000000000"},
                                 {L"START PART 1", L"1.0"}};
    CComposition model;
    model.ReadAttributes(L"id", L"", LookupIn(document), document.size(), music);
    std::vector<LoopRegion> loops;
    model.GetLoops(&loops);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].end, At(30.5));
}

TEST_F(CompositionTest, LyricRecordsThatCannotBeRead) {
    CComposition model;
    model.ParseLyrics(L"[0:01.00]\"one\"\\r\\n[bad]\"\"\\r\\n"      // end unreadable: end 0
                      L"no time \"two\"\\r\\n[0:03.00]\"\"\\r\\n"   // no line; its end is not applied
                      L"[0:04.00]\"three\\r\\n[0:05.00]\"\"\\r\\n"  // one quote: the rest is the text
                      L"[0:06.00]\"four\"",                          // after the last cut: ignored
                      music);
    std::vector<LyricLine> lines;
    model.GetLyrics(&lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[0].end, 0);
    EXPECT_EQ(lines[1].text, "three\\r");
    EXPECT_EQ(lines[1].start, At(4.0));
    EXPECT_EQ(lines[1].end, 0);  // the line count stays below the pair count
}
