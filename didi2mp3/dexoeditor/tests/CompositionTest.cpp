#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "DidiRes/Common/XmlDocumentWriter.h"
#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/com/ComBSTR.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"

using namespace testing_support;

namespace {

constexpr LONGLONG kSecond = 44100 * 4;

LONGLONG At(double seconds) {
    return static_cast<LONGLONG>(seconds * 100 + 0.5) * kSecond / 100;
}

// A document written by hand, as the editor receives it.
std::wstring Golden(const char* name) {
    const std::string text = ReadFile(std::filesystem::path(DIDI_GOLDEN_DIR) / name);
    EXPECT_FALSE(text.empty()) << name;
    return platform::Utf8ToWide(text);
}

// A Didi document of the given keys and texts (already escaped).
std::wstring Document(const std::vector<std::pair<std::wstring, std::wstring>>& keys) {
    std::wstring xml = L"<DidiResource><FILES/><ATTRIBUTES>";
    for (const auto& [name, value] : keys)
        xml += L"<ATTRIBUTE Name=\"" + name + L"\">" + value + L"</ATTRIBUTE>";
    return xml + L"</ATTRIBUTES></DidiResource>";
}

std::wstring SaveText(const CComposition& model, const CMusicFile& music) {
    CComBSTR text;
    EXPECT_TRUE(model.Save(&text, music));
    return std::wstring(text.View());
}

std::vector<LoopRegion> LoopsOf(const CComposition& model) {
    std::vector<LoopRegion> loops;
    model.GetLoops(&loops);
    return loops;
}

std::vector<LyricLine> LyricsOf(const CComposition& model) {
    std::vector<LyricLine> lines;
    model.GetLyrics(&lines);
    return lines;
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

    void Load(CComposition& model, const std::wstring& xml) {
        const CComBSTR songId(L"song-7");
        const CComBSTR text(xml);
        ASSERT_TRUE(model.Load(songId, text, music));
    }

    // A model read from a document that gives only the tempo.
    void LoadWithBpm(CComposition& model, const wchar_t* bpm) {
        Load(model, Document({{L"Version", L"1.1"}, {L"JovType", L"Dexodance3"}, {L"BPM", bpm}}));
    }

    // The model of "edge-cases.xml": a region reaching before the first sound, a loop
    // within 10 bytes of the one before, a loop ending at the last sound, a lyric an hour
    // in and an untimed one.
    void LoadEdgeCases(CComposition& model) {
        LoadWithBpm(model, L"128");
        model.AddLoop(At(0.2), At(0.2), At(4.5));
        model.AddLoop(At(4.5) + 8, At(4.5) + 8, At(8.5));
        model.AddLoop(At(12.5), At(12.5), At(30.5));
        model.ResetLyrics(2);
        model.SetLyric(0, LyricLine{At(3605.29), At(3610.01), "an hour in"});
        model.SetLyric(1, LyricLine{-1, -1, "untimed"});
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


// An empty model of a song at 120 BPM: one part from the first to the last sound, and
// no "Lyrics", "Facebook" or "MySpace" key.
TEST_F(CompositionTest, EmptyModelWritesOnePart) {
    CComposition model;
    LoadWithBpm(model, L"120");
    EXPECT_EQ(SaveText(model, music), Golden("empty-model.xml"));
}

// Carried values, loops between plain stretches, lyrics and social values; read back, the
// document gives the same model and the same text.
TEST_F(CompositionTest, AnnotatedModelWritesTheDocument) {
    CComposition model;
    Load(model, Document({{L"Version", L"1.1"},
                          {L"JovType", L"Dexodance3"},
                          {L"SongID", L"not read"},
                          {L"Author Name", L"Ann &amp; Bob"},
                          {L"Title", L"Zoé &lt;live&gt;"},
                          {L"Album Name", L"Best"},
                          {L"Date of Creation", L"2008-05-01"},
                          {L"Type of Music", L"Pop"},
                          {L"Form", L"AABA"},
                          {L"BPM", L"120"},
                          {L"Audio Sample Rate", L"44100"},
                          {L"Audio Sample Size", L"16"},
                          {L"Stereo", L"YES"}}));
    ASSERT_TRUE(model.AddLoop(At(4.5), At(4.5), At(8.5)));
    ASSERT_TRUE(model.AddLoop(At(8.5), At(8.5), At(16.5)));
    model.ResetLyrics(3);
    model.SetLyric(0, LyricLine{At(65.5), At(67.25), "Hello"});
    model.SetLyric(2, LyricLine{At(7.25), At(8), "Rock & \"Roll\" <é>"});  // line 1 has no text
    model.SetSocial("fb.com/ann", "myspace.com/ann");
    const std::wstring golden = Golden("annotated.xml");
    EXPECT_EQ(SaveText(model, music), golden);

    CComposition reread;
    Load(reread, golden);
    const auto loops = LoopsOf(reread);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].key, At(4.5));
    EXPECT_EQ(loops[0].start, At(4.5));
    EXPECT_EQ(loops[0].end, At(8.5));
    EXPECT_EQ(loops[1].start, At(8.5));
    EXPECT_EQ(loops[1].end, At(16.5));
    const auto lines = LyricsOf(reread);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].start, At(65.5));
    EXPECT_EQ(lines[0].end, At(67.25));
    EXPECT_EQ(lines[0].text, "Hello");
    EXPECT_EQ(lines[1].text, "Rock & \"Roll\" <é>");
    EXPECT_EQ(reread.GetAuthorName(), L"Ann & Bob");
    EXPECT_EQ(SaveText(reread, music), golden);
}

// Save, Load, Save: a region reaching before the first sound is written from 0; a loop
// within 10 bytes of the one before gets no part between; a loop that ends at the last
// sound is the last part and keeps its end; lyric times of an hour or more and untimed
// lines come back; the part count does not grow.
TEST_F(CompositionTest, SaveLoadSaveGivesTheSameDocument) {
    CComposition model;
    LoadEdgeCases(model);
    const std::wstring golden = Golden("edge-cases.xml");
    ASSERT_EQ(SaveText(model, music), golden);

    CComposition reread;
    Load(reread, golden);
    const auto loops = LoopsOf(reread);
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[0].start, At(0.5));
    EXPECT_EQ(loops[0].end, At(4.5) + 8);
    EXPECT_EQ(loops[1].start, At(4.5) + 8);
    EXPECT_EQ(loops[2].start, At(12.5));
    EXPECT_EQ(loops[2].end, At(30.5));
    const auto lines = LyricsOf(reread);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].start, At(3605.29));
    EXPECT_EQ(lines[0].end, At(3610.01));
    EXPECT_EQ(lines[1].start, 0);
    EXPECT_EQ(SaveText(reread, music), golden);

    CComposition third;
    Load(third, SaveText(reread, music));
    EXPECT_EQ(SaveText(third, music), golden);
}

// The numbers of the document do not follow the process's locale.
TEST_F(CompositionTest, NumbersIgnoreTheLocale) {
    // A German locale of our own, so the test does not depend on the locales installed.
    const auto locales = dir.Path() / "locales";
    std::filesystem::create_directories(locales);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char comma[16];
    std::snprintf(comma, sizeof(comma), "%.1f", 1.5);
    ASSERT_STREQ(comma, "1,5");
    CComposition model;
    LoadEdgeCases(model);
    const std::wstring golden = Golden("edge-cases.xml");
    EXPECT_EQ(SaveText(model, music), golden);
    CComposition reread;
    Load(reread, golden);
    EXPECT_EQ(SaveText(reread, music), golden);
    std::setlocale(LC_ALL, "C");
}

TEST_F(CompositionTest, SaveNeedsAnOutString) {
    CComposition model;
    LoadWithBpm(model, L"120");
    EXPECT_FALSE(model.Save(nullptr, music));
}

// One part's three keys, appended under the element given.
TEST_F(CompositionTest, WritePartAppendsThreeKeys) {
    CComposition model;
    LoadWithBpm(model, L"120");
    CXmlDocumentWriter writer;
    CComPtr<IXMLDOMDocument2> document;
    CComPtr<IXMLDOMElement> attributes;
    ASSERT_EQ(writer.CreateDocument(&document), S_OK);
    ASSERT_EQ(writer.CreateElement(document, L"ATTRIBUTES", &attributes), S_OK);
    EXPECT_FALSE(model.WritePart(nullptr, &writer, 1, 0, 2, false));
    EXPECT_FALSE(model.WritePart(attributes, nullptr, 1, 0, 2, false));
    EXPECT_TRUE(model.WritePart(attributes, &writer, 3, 2.0, 6.5, true));  // 4.5 s: 2.25 bars
    std::wstring xml;
    ASSERT_EQ(attributes->get_xml(&xml), S_OK);
    EXPECT_EQ(xml, L"<ATTRIBUTES><ATTRIBUTE Name=\"PART MEASURE 3\">3</ATTRIBUTE>"
                   L"<ATTRIBUTE Name=\"START PART 3\">2.000000</ATTRIBUTE>"
                   L"<ATTRIBUTE Name=\"LOOP PART 3\">YES</ATTRIBUTE></ATTRIBUTES>");
}

// With no tempo every part counts one bar.
TEST_F(CompositionTest, TempoZeroWritesOneBarParts) {
    CComposition model;
    LoadWithBpm(model, L"0");  // a steady tone has no tempo either
    ASSERT_EQ(model.GetBpm(), 0);
    model.AddLoop(At(4.5), At(4.5), At(20.5));
    const std::wstring xml = SaveText(model, music);
    for (int part = 1; part <= 3; ++part) {
        const std::wstring key = L"<ATTRIBUTE Name=\"PART MEASURE " + std::to_wstring(part) + L"\">1</ATTRIBUTE>";
        EXPECT_NE(xml.find(key), std::wstring::npos) << part;
    }
    EXPECT_NE(xml.find(L"<ATTRIBUTE Name=\"Part Count\">3</ATTRIBUTE>"), std::wstring::npos);
}

// The part keys as a document gives them: version 1.0 counts from the start of the
// stream, others from the first sound; "NO" alone is no loop; the first of two equal
// keys counts; a part whose position cannot be read adds nothing; a huge part count
// ends with the document's elements.
TEST_F(CompositionTest, ReadsPartsAsTheDocumentGivesThem) {
    using Keys = std::vector<std::pair<std::wstring, std::wstring>>;
    const Keys head = {{L"Version", L"1.1"}, {L"JovType", L"x"}, {L"BPM", L"120"}};
    struct Case {
        const char* what;
        std::wstring version;
        Keys parts;
        std::vector<std::pair<double, double>> loops;  // seconds
    } cases[] = {
        {"from the first sound", L"1.1",
         {{L"Part Count", L"2"}, {L"START PART 1", L"2.0"}, {L"START PART 2", L"6.0"}, {L"LOOP PART 2", L"NO"}},
         {{2.5, 6.5}}},
        {"version 1.0 from the start", L"1.0",
         {{L"Part Count", L"2"}, {L"START PART 1", L"2.0"}, {L"START PART 2", L"6.0"}, {L"LOOP PART 2", L"NO"}},
         {{2.0, 6.0}}},
        {"any text but NO is a loop", L"1.1",
         {{L"Part Count", L"3"}, {L"START PART 1", L"1"}, {L"LOOP PART 1", L"no"}, {L"START PART 2", L"3"},
          {L"LOOP PART 2", L"YES"}, {L"START PART 3", L"5"}, {L"LOOP PART 3", L"NO"}},
         {{1.5, 3.5}, {3.5, 5.5}}},
        {"the first of equal keys", L"1.1",
         {{L"Part Count", L"1"}, {L"START PART 1", L"1.0"}, {L"START PART 1", L"9.0"}}, {{1.5, 30.5}}},
        {"the last part ends at the last sound", L"1.1",
         {{L"Part Count", L"1"}, {L"START PART 1", L"10.0"}}, {{10.5, 30.5}}},
        {"after the last sound it ends with the track", L"1.1",
         {{L"Part Count", L"1"}, {L"START PART 1", L"30.5"}}, {{31.0, 31.5}}},
        {"an unreadable start", L"1.1",
         {{L"Part Count", L"3"}, {L"START PART 1", L"-3"}, {L"START PART 2", L"nan"}, {L"START PART 3", L"4"}},
         {{4.5, 30.5}}},
        {"a start without digits is 0", L"1.1", {{L"Part Count", L"1"}, {L"START PART 1", L"x"}}, {{0.5, 30.5}}},
        {"one part declared too many", L"1.1",
         {{L"Part Count", L"2"}, {L"START PART 1", L"4.0"}, {L"LOOP PART 1", L"YES"}}, {{4.5, 30.5}}},
        {"a part count without digits", L"1.1", {{L"Part Count", L"many"}, {L"START PART 1", L"1.0"}}, {}},
        {"a huge part count", L"1.1", {{L"Part Count", L"2000000000"}, {L"START PART 1", L"1.0"}}, {{1.5, 30.5}}},
        {"no part count", L"1.1", {{L"START PART 1", L"1.0"}}, {}},
    };
    for (const Case& c : cases) {
        Keys keys = head;
        keys[0].second = c.version;
        keys.insert(keys.end(), c.parts.begin(), c.parts.end());
        CComposition model;
        Load(model, Document(keys));
        const auto loops = LoopsOf(model);
        ASSERT_EQ(loops.size(), c.loops.size()) << c.what;
        for (size_t i = 0; i < loops.size(); ++i) {
            EXPECT_EQ(loops[i].key, loops[i].start) << c.what;
            EXPECT_EQ(loops[i].start, At(c.loops[i].first)) << c.what;
            EXPECT_EQ(loops[i].end, At(c.loops[i].second)) << c.what;
        }
    }
}

// The "Lyrics" value as the splitter reads it.
TEST_F(CompositionTest, LyricRecordsThatCannotBeRead) {
    CComposition model;
    Load(model, Document({{L"Version", L"1.1"},
                          {L"JovType", L"x"},
                          {L"Lyrics",
                           L"[0:01.00]\"one\"\\r\\n[bad]\"\"\\r\\n"      // end unreadable: end 0
                           L"no time \"two\"\\r\\n[0:03.00]\"\"\\r\\n"   // no line; its end is not applied
                           L"[0:04.00]\"three\\r\\n[0:05.00]\"\"\\r\\n"  // one quote: the rest is the text
                           L"[0:06.00]\"four\""}}));                     // after the last cut: ignored
    const auto lines = LyricsOf(model);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[0].start, At(1.0));
    EXPECT_EQ(lines[0].end, 0);
    EXPECT_EQ(lines[1].text, "three\\r");
    EXPECT_EQ(lines[1].start, At(4.0));
    EXPECT_EQ(lines[1].end, 0);  // the line count stays below the pair count
}

// A tagged track with a tempo, for the fall-backs to the music file.
class CompositionFallbackTest : public testing::Test {
protected:
    void SetUp() override {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        const auto path = dir.Path() / "tagged.ogg";
        FileTags tags;
        tags.artist = "ann";
        tags.title = "first song";
        tags.album = "best of";
        WriteAudioFile(path, ClickTrack(120, 20), tags);
        ASSERT_TRUE(music.Load(path.wstring().c_str()));
        std::vector<DWORD> levels;
        ASSERT_TRUE(music.ScanLevels(&levels));
        ASSERT_EQ(music.DetectBpm(), 120);
    }

    TempDir dir;
    CMusicFile music;
};

// A document that is null, empty, not XML, or lacks "Version" or "JovType" gives nothing
// but the tags and the tempo of the music file.
TEST_F(CompositionFallbackTest, UnreadableDocumentsGiveTheTagsAndTempo) {
    const std::wstring values = L"<ATTRIBUTE Name=\"Title\">kept</ATTRIBUTE>"
                                L"<ATTRIBUTE Name=\"BPM\">90</ATTRIBUTE>"
                                L"<ATTRIBUTE Name=\"Part Count\">1</ATTRIBUTE>"
                                L"<ATTRIBUTE Name=\"START PART 1\">1.0</ATTRIBUTE>"
                                L"<ATTRIBUTE Name=\"Lyrics\">[0:01.00]\"a\"\\r\\n[0:02.00]\"\"\\r\\n</ATTRIBUTE>";
    auto document = [&values](const wchar_t* head) {
        return L"<DidiResource><FILES/><ATTRIBUTES>" + std::wstring(head) + values + L"</ATTRIBUTES></DidiResource>";
    };
    const struct {
        const char* what;
        std::optional<std::wstring> xml;  // nothing: a null string
    } cases[] = {
        {"null", std::nullopt},
        {"empty", L""},
        {"not XML", document(L"<ATTRIBUTE Name=\"Version\">1.1</ATTRIBUTE>").substr(0, 60)},
        {"no Version", document(L"<ATTRIBUTE Name=\"JovType\">x</ATTRIBUTE>")},
        {"no JovType", document(L"<ATTRIBUTE Name=\"Version\">1.1</ATTRIBUTE>")},
        {"keys in a namespace", L"<DidiResource xmlns=\"urn:other\"><ATTRIBUTES>"
                                L"<ATTRIBUTE Name=\"Version\">1.1</ATTRIBUTE><ATTRIBUTE Name=\"JovType\">x</ATTRIBUTE>" +
                                    values + L"</ATTRIBUTES></DidiResource>"},
    };
    for (const auto& c : cases) {
        CComBSTR xml;
        if (c.xml)
            xml = CComBSTR(std::wstring_view(*c.xml));
        CComposition model;
        EXPECT_TRUE(model.Load(CComBSTR(L"id"), xml, music));
        EXPECT_TRUE(LoopsOf(model).empty()) << c.what;
        EXPECT_TRUE(LyricsOf(model).empty()) << c.what;
        EXPECT_EQ(model.GetAuthorName(), L"Ann") << c.what;
        EXPECT_EQ(model.GetTitle(), L"First Song") << c.what;
        EXPECT_EQ(model.GetAlbumName(), L"best of") << c.what;
        EXPECT_EQ(model.GetBpm(), 120) << c.what;
        EXPECT_EQ(model.GetSongId(), L"id") << c.what;
        EXPECT_EQ(model.GetTrackLength(), music.GetLengthBytes()) << c.what;
    }
}

// Values the document lacks, leaves empty or gives without digits come from the music file.
TEST_F(CompositionFallbackTest, MissingAndEmptyValuesComeFromTheMusicFile) {
    const struct {
        const char* what;
        std::vector<std::pair<std::wstring, std::wstring>> keys;
        const wchar_t* author;
        const wchar_t* title;
        int bpm;
    } cases[] = {
        {"absent", {}, L"Ann", L"First Song", 120},
        {"given", {{L"Author Name", L"Bob"}, {L"Title", L"Other"}, {L"BPM", L"95 bpm"}}, L"Bob", L"Other", 95},
        {"empty", {{L"Author Name", L""}, {L"Title", L""}, {L"BPM", L""}}, L"Ann", L"First Song", 120},
        {"no digits", {{L"BPM", L"fast"}}, L"Ann", L"First Song", 120},
        {"zero", {{L"BPM", L"0"}}, L"Ann", L"First Song", 120},
    };
    for (const auto& c : cases) {
        auto keys = c.keys;
        keys.insert(keys.begin(), {{L"Version", L"1.1"}, {L"JovType", L"Dexodance3"}});
        CComposition model;
        EXPECT_TRUE(model.Load(CComBSTR(L"id"), CComBSTR(std::wstring_view(Document(keys))), music));
        EXPECT_EQ(model.GetAuthorName(), c.author) << c.what;
        EXPECT_EQ(model.GetTitle(), c.title) << c.what;
        EXPECT_EQ(model.GetAlbumName(), L"best of") << c.what;
        EXPECT_EQ(model.GetBpm(), c.bpm) << c.what;
    }
}
