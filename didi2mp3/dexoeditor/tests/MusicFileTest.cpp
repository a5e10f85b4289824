#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>

#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"

using namespace testing_support;

namespace {

class MusicFileTest : public testing::Test {
protected:
    MusicFileTest() { platform::SetAudioOutput(platform::AudioOutput::NullManualClock); }

    std::wstring Write(const std::string& name, const Pcm& pcm, const FileTags& tags = {}) {
        const auto path = dir.Path() / name;
        WriteAudioFile(path, pcm, tags);
        return path.wstring();
    }

    TempDir dir;
};

std::wstring Artist(const CMusicFile& f) {
    std::wstring s;
    EXPECT_TRUE(f.GetArtist(&s));
    return s;
}
std::wstring Title(const CMusicFile& f) {
    std::wstring s;
    EXPECT_TRUE(f.GetTitle(&s));
    return s;
}
std::wstring Album(const CMusicFile& f) {
    std::wstring s;
    EXPECT_TRUE(f.GetAlbum(&s));
    return s;
}

}  // namespace

// Names in any case open; the description and the tags (trimmed, capitalised, with the
// stand-ins for missing ones) come with them.
TEST_F(MusicFileTest, LoadsEachTypeWithItsTags) {
    FileTags tags;
    tags.artist = "  daft   PUNK  ";
    tags.album = "  Discovery ";
    for (const char* name : {"Song.MP3", "a.Ogg", "x.M4A"}) {
        SCOPED_TRACE(name);
        const std::wstring path = Write(name, Tone(1.5, 440, 0.3), tags);
        CMusicFile file;
        ASSERT_TRUE(file.Load(path.c_str()));
        EXPECT_EQ(Artist(file), L"Daft   Punk");
        EXPECT_EQ(Title(file), L"no title");
        EXPECT_EQ(Album(file), L"Discovery");
        std::wstring fileName;
        EXPECT_TRUE(file.GetFileName(&fileName));
        EXPECT_EQ(fileName, path);
        EXPECT_EQ(file.GetChannels(), 2u);
        EXPECT_EQ(file.GetFrequency(), 44100u);
        EXPECT_EQ(file.GetBitsPerSample(), 16u);
        EXPECT_EQ(file.GetLengthBytes(), 44100u * 3 / 2 * 4);
        EXPECT_DOUBLE_EQ(file.GetLengthSeconds(), 1.5);
        EXPECT_EQ(file.GetFileSize(), static_cast<LONGLONG>(std::filesystem::file_size(path)));
        EXPECT_DOUBLE_EQ(file.BytesToSeconds(44100 * 4), 1.0);
        EXPECT_EQ(file.SecondsToBytes(0.5), 44100 * 2);
        EXPECT_FALSE(file.GetArtist(nullptr));
    }
    const std::wstring bare = Write("bare.ogg", Tone(0.5, 440, 0.3));
    CMusicFile file;
    ASSERT_TRUE(file.Load(bare.c_str()));
    EXPECT_EQ(Artist(file), L"no artist");
    EXPECT_EQ(Title(file), L"no title");
    EXPECT_EQ(Album(file), L"no album");
}

// A "$" inside a tag does not empty the other tags.
TEST_F(MusicFileTest, TagsHoldingTheSeparatorCharacter) {
    FileTags tags;
    tags.artist = "ke$ha";
    tags.title = "money $$ talks";
    tags.album = "Cash$";
    const std::wstring path = Write("dollar.mp3", Tone(0.5, 440, 0.3), tags);
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    EXPECT_EQ(Artist(file), L"Ke$ha");
    EXPECT_EQ(Title(file), L"Money $$ Talks");
    EXPECT_EQ(Album(file), L"Cash$");
}

// Which field holds the "$", and its text.
class TagWithDollars : public MusicFileTest, public testing::WithParamInterface<std::tuple<int, const char*>> {};

// "$" anywhere in any one field, alone or doubled like the separator, is read whole and
// leaves the other fields as they are.
TEST_P(TagWithDollars, IsReadWhole) {
    const auto [field, value] = GetParam();
    FileTags tags;
    (field == 0 ? tags.artist : field == 1 ? tags.title : tags.album) = value;
    tags.title = field == 1 ? tags.title : std::optional<std::string>("plain title");
    const std::wstring path = Write("dollars.ogg", Tone(0.5, 440, 0.3), tags);
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    // Tag values here are lower case, so only the first letter of a word changes.
    auto capitalised = [](std::string text) {
        bool wordStart = true;
        for (char& c : text) {
            if (c == ' ')
                wordStart = true;
            else if (std::isalpha(static_cast<unsigned char>(c)) && wordStart) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                wordStart = false;
            } else if (std::isalpha(static_cast<unsigned char>(c)))
                wordStart = false;
        }
        return platform::Utf8ToWide(text);
    };
    EXPECT_EQ(Artist(file), field == 0 ? capitalised(value) : L"no artist");
    EXPECT_EQ(Title(file), field == 1 ? capitalised(value) : L"Plain Title");
    EXPECT_EQ(Album(file), field == 2 ? platform::Utf8ToWide(value) : L"no album");
}

std::string DollarCaseName(const testing::TestParamInfo<std::tuple<int, const char*>>& info) {
    const char* fields[] = {"artist", "title", "album"};
    return std::string(fields[std::get<0>(info.param)]) + "_" + std::to_string(info.index % 5);
}

INSTANTIATE_TEST_SUITE_P(Fields, TagWithDollars,
                         testing::Combine(testing::Values(0, 1, 2),
                                          testing::Values("x$$y", "$$x", "x$$", "$", "a$b c$$$d")),
                         DollarCaseName);

TEST_F(MusicFileTest, RefusesWhatItCannotOpen) {
    const std::wstring wav = (dir.Path() / "x.wav").wstring();
    const std::wstring noExtension = (dir.Path() / "song").wstring();
    const std::wstring dotInFolder = (dir.Path() / "folder.mp3" / "song").wstring();
    const std::wstring missing = (dir.Path() / "missing.mp3").wstring();
    const std::wstring notAudio = (dir.Path() / "text.ogg").wstring();
    for (const auto& p : {wav, noExtension, notAudio}) {
        FILE* f = fopen(std::filesystem::path(p).c_str(), "wb");
        ASSERT_TRUE(f);
        fputs("not audio, only a line of text", f);
        fclose(f);
    }
    for (const auto& p : {wav, noExtension, dotInFolder, missing, notAudio}) {
        CMusicFile file;
        EXPECT_FALSE(file.Load(p.c_str()));
        EXPECT_EQ(file.SecondsToBytes(1.0), -1);
        EXPECT_EQ(file.BytesToSeconds(100), -1.0);
        std::vector<DWORD> levels;
        EXPECT_FALSE(file.ScanLevels(&levels));
        EXPECT_EQ(file.DetectBpm(), 0);
        EXPECT_FALSE(file.Play(0, 100));
    }
    CMusicFile file;
    EXPECT_FALSE(file.Load(nullptr));
    EXPECT_EQ(file.ReadTags(nullptr), E_POINTER);
    EXPECT_EQ(file.ReadTags(wav.c_str()), E_FAIL);
    EXPECT_EQ(file.ReadTags(missing.c_str()), S_OK);  // no stream: no tags, but no failure
}

// Leading and trailing silence: the first sound is just after the first level that is not
// 0; the last sound is the start of the last level stretch that is not 0.
TEST_F(MusicFileTest, LevelsAndFirstAndLastSound) {
    Pcm pcm = Silence(0.5);
    Append(pcm, Tone(2.0, 440, 0.5));
    Append(pcm, Silence(1.0));
    const std::wstring path = Write("quiet-ends.mp3", pcm);
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    std::vector<DWORD> levels;
    ASSERT_TRUE(file.ScanLevels(&levels));
    const LONGLONG window = 882 * 4;
    ASSERT_EQ(levels.size(), 175u);  // 3.5 s in 20 ms steps
    EXPECT_EQ(file.GetBytesPerLevel(), window);

    const LONGLONG first = file.GetFirstSound();
    ASSERT_EQ(first % window, 0);
    const size_t firstIndex = static_cast<size_t>(first / window) - 1;
    EXPECT_NE(levels[firstIndex], 0u);
    for (size_t i = 0; i < firstIndex; ++i)
        EXPECT_EQ(levels[i], 0u) << i;
    EXPECT_NEAR(file.BytesToSeconds(first), 0.5, 0.045);

    const LONGLONG last = file.GetLastSound();
    const size_t lastIndex = static_cast<size_t>(last / window);
    EXPECT_NE(levels[lastIndex], 0u);
    for (size_t i = lastIndex + 1; i < levels.size(); ++i)
        EXPECT_EQ(levels[i], 0u) << i;
    EXPECT_NEAR(file.BytesToSeconds(last), 2.48, 0.045);

    EXPECT_NEAR(file.GetMaxLevel(), 16384, 1000);
    EXPECT_LT(file.GetMinLevel(), 1000);
}

TEST_F(MusicFileTest, AllSilentFileHasNoSound) {
    const std::wstring path = Write("silent.ogg", Silence(1.0));
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    std::vector<DWORD> levels;
    ASSERT_TRUE(file.ScanLevels(&levels));
    EXPECT_EQ(levels.size(), 50u);
    EXPECT_EQ(file.GetFirstSound(), 0);
    EXPECT_EQ(file.GetLastSound(), 0);
    EXPECT_EQ(file.GetMaxLevel(), 0);
    EXPECT_EQ(file.GetMinLevel(), 0);
    EXPECT_FALSE(file.ScanLevels(nullptr));
}

// The tempo is detected once: a second call neither detects nor rewinds the stream.
TEST_F(MusicFileTest, TempoIsDetectedOnceAndCached) {
    const std::wstring path = Write("click.ogg", ClickTrack(128, 30));
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    std::vector<DWORD> levels;
    ASSERT_TRUE(file.ScanLevels(&levels));
    EXPECT_EQ(file.DetectBpm(), 128);
    // Rewound for playback; play 0.1 s, so the stream stands there, and ask again.
    ASSERT_TRUE(file.Play(0, 44100 * 4));
    platform::AdvanceAudioClock(4410);
    ASSERT_TRUE(file.Stop());
    EXPECT_EQ(file.DetectBpm(), 128);
    // Not rewound a second time: a new scan starts 0.1 s in.
    std::vector<DWORD> rest;
    ASSERT_TRUE(file.ScanLevels(&rest));
    EXPECT_EQ(rest.size(), levels.size() - 5);
}

TEST_F(MusicFileTest, TempoOfSilenceIsNotRemembered) {
    const std::wstring path = Write("silent.mp3", Silence(5.0));
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    EXPECT_EQ(file.DetectBpm(), 0);
    EXPECT_EQ(file.DetectBpm(), 0);
}

namespace {

// The most memory the process has held so far, in bytes.
long PeakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// `seconds` of silent MPEG-2 layer III frames (24 kHz mono at 8 kbit/s, 24 ms and 24 bytes
// each: a header and an empty side info, nothing in front), so the length is in no header:
// only the frames tell it. Written frame by frame, never held whole.
void WriteSilentFrames(const std::filesystem::path& path, double seconds) {
    char frame[24] = {'\xFF', '\xF3', '\x14', '\xC0'};
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < static_cast<long>(seconds / 0.024); ++i)
        out.write(frame, sizeof frame);
}

// `seconds` of silence encoded by lame at its lowest rate (8 kHz mono, 8 kbit/s): its
// header frame counts the frames. The raw input is a file with nothing written.
void WriteLameSilence(const std::filesystem::path& path, double seconds) {
    const auto raw = path.parent_path() / "silence.raw";
    { std::ofstream(raw, std::ios::binary); }
    std::filesystem::resize_file(raw, static_cast<std::uintmax_t>(seconds * 8000) * 2);
    const ToolRun run = RunTool({"lame", "--quiet", "-r", "-s", "8", "--bitwidth", "16", "--signed",
                                 "--little-endian", "-m", "m", "-b", "8", raw.string(), path.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::filesystem::remove(raw);
}

constexpr double kMinute = 60;

struct LongFile {
    const char* what;
    const char* name;
    void (*make)(const std::filesystem::path&);
};

const LongFile kLongFiles[] = {
    {"FramesWithoutAHeader", "frames.mp3", [](const auto& p) { WriteSilentFrames(p, 61 * kMinute); }},
    {"LameWithItsFrameCount", "lame.mp3", [](const auto& p) { WriteLameSilence(p, 61 * kMinute); }},
    {"TwoGibibytesMostlyAHole", "huge.mp3",
     [](const auto& p) {
         WriteSilentFrames(p, 1.0);
         std::filesystem::resize_file(p, std::uintmax_t{2} << 30);
     }},
};

void PrintTo(const LongFile& file, std::ostream* out) { *out << file.name; }

class LongMusicTest : public MusicFileTest, public testing::WithParamInterface<LongFile> {};

// AddressSanitizer keeps freed memory aside (its quarantine, 256 MB) to catch later uses,
// so the process's peak says nothing of what a load holds at once there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakMeasurable = false;
#else
constexpr bool kPeakMeasurable = true;
#endif
#else
constexpr bool kPeakMeasurable = true;
#endif

}  // namespace

// Music longer than the hour the editor holds is refused with its message before it is
// decoded whole: 61 minutes of frames with no length in a header (found reading the frames
// without decoding them), 61 minutes from lame (its header counts the frames), and 2 GiB
// holding a second of frames and then a hole (no hour of music is that large; the frame
// parser would gather the hole in memory looking for the next frame). Each case in a process
// of its own, the memory it takes is far below what decoding the hour would take (at 24 kHz
// mono 176 MB, at 8 kHz 59 MB; the hole: gigabytes); the plain build measures that.
TEST_P(LongMusicTest, IsRefusedWithoutDecodingIt) {
    const LongFile& c = GetParam();
    const auto path = dir.Path() / c.name;
    c.make(path);
    ASSERT_FALSE(HasFatalFailure());
    const long before = PeakBytes();
    {
        CMusicFile file;
        EXPECT_FALSE(file.Load(path.wstring().c_str()));
        EXPECT_EQ(file.LoadError(), L"\"" + platform::Utf8ToWide(c.name) +
                                        L"\" is longer than 60 minutes, the longest music the editor opens.");
        EXPECT_EQ(file.GetLengthBytes(), 0u);
    }
    if (kPeakMeasurable) {
        EXPECT_LT(PeakBytes() - before, 40L << 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LongMusicTest, testing::ValuesIn(kLongFiles),
                         [](const testing::TestParamInfo<LongFile>& param) { return std::string(param.param.what); });

// Music just within the hour still opens with its whole length, told by its frames alone or
// by lame's header.
const LongFile kJustWithinAnHour[] = {
    {"Frames", "frames59.mp3", [](const auto& p) { WriteSilentFrames(p, 59 * kMinute); }},
    {"Lame", "lame59.mp3", [](const auto& p) { WriteLameSilence(p, 59 * kMinute); }},
};

class JustWithinAnHourTest : public MusicFileTest, public testing::WithParamInterface<LongFile> {};

TEST_P(JustWithinAnHourTest, Opens) {
    const LongFile& c = GetParam();
    const auto path = dir.Path() / c.name;
    c.make(path);
    ASSERT_FALSE(HasFatalFailure());
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.wstring().c_str())) << platform::WideToUtf8(file.LoadError());
    EXPECT_NEAR(file.GetLengthSeconds(), 59 * kMinute, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Files, JustWithinAnHourTest, testing::ValuesIn(kJustWithinAnHour),
                         [](const testing::TestParamInfo<LongFile>& param) { return std::string(param.param.what); });
