// Music files made by the real command-line encoders (lame, oggenc, ffmpeg), opened as the
// editor opens them: tempo, length and tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"

using namespace testing_support;

namespace {

enum class Encoder { LameCbr, LameVbr, LameId3v1, Oggenc, FfmpegMp3, FfmpegAac };

const char* NameOf(Encoder e) {
    switch (e) {
    case Encoder::LameCbr: return "lame_cbr";
    case Encoder::LameVbr: return "lame_vbr";
    case Encoder::LameId3v1: return "lame_id3v1";
    case Encoder::Oggenc: return "oggenc";
    case Encoder::FfmpegMp3: return "ffmpeg_mp3";
    case Encoder::FfmpegAac: return "ffmpeg_aac";
    }
    return "";
}

const char* ExtensionOf(Encoder e) {
    return e == Encoder::Oggenc ? ".ogg" : e == Encoder::FfmpegAac ? ".m4a" : ".mp3";
}

// Writes `pcm` as a WAVE file and encodes it with `encoder` into `name` (the extension is
// added), with the given tags; returns the encoded file's path.
std::wstring Encode(const TempDir& dir, const std::string& name, Encoder encoder, const Pcm& pcm,
                    const FileTags& tags = {}) {
    const std::string wav = (dir.Path() / (name + ".wav")).string();
    const std::string out = (dir.Path() / (name + ExtensionOf(encoder))).string();
    WriteWavFile(wav, pcm);
    std::vector<std::string> args;
    auto tag = [&](const std::optional<std::string>& value, const char* option) {
        if (value) {
            args.push_back(option);
            args.push_back(*value);
        }
    };
    auto ffmpegTag = [&](const std::optional<std::string>& value, const char* key) {
        if (value) {
            args.push_back("-metadata");
            args.push_back(std::string(key) + "=" + *value);
        }
    };
    switch (encoder) {
    case Encoder::LameCbr:
    case Encoder::LameVbr:
    case Encoder::LameId3v1:
        args = {"lame", "--quiet"};
        if (encoder == Encoder::LameVbr)
            args.insert(args.end(), {"-V", "2"});
        else
            args.insert(args.end(), {"-b", "128"});
        if (encoder == Encoder::LameId3v1)
            args.push_back("--id3v1-only");
        tag(tags.artist, "--ta");
        tag(tags.title, "--tt");
        tag(tags.album, "--tl");
        args.insert(args.end(), {wav, out});
        break;
    case Encoder::Oggenc:
        args = {"oggenc", "-Q", "-q", "5"};
        tag(tags.artist, "-a");
        tag(tags.title, "-t");
        tag(tags.album, "-l");
        args.insert(args.end(), {"-o", out, wav});
        break;
    case Encoder::FfmpegMp3:
    case Encoder::FfmpegAac:
        args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a",
                encoder == Encoder::FfmpegAac ? "aac" : "libmp3lame"};
        ffmpegTag(tags.artist, "artist");
        ffmpegTag(tags.title, "title");
        ffmpegTag(tags.album, "album");
        args.push_back(out);
        break;
    }
    // A missing encoder fails the test (RunTool says which); it is never skipped.
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << args[0] << " failed: " << run.err;
    return std::filesystem::path(out).wstring();
}

class EncodedFile : public testing::Test {
protected:
    EncodedFile() { platform::SetAudioOutput(platform::AudioOutput::NullManualClock); }
    TempDir dir;
};

// Encoder, sample rate, channels, beats per minute.
using TempoCase = std::tuple<Encoder, int, int, int>;

std::string TempoCaseName(const testing::TestParamInfo<TempoCase>& info) {
    const auto [encoder, rate, channels, bpm] = info.param;
    return std::string(NameOf(encoder)) + "_" + std::to_string(rate) + (channels == 1 ? "_mono_" : "_stereo_") +
           std::to_string(bpm);
}

class EncodedTempo : public EncodedFile, public testing::WithParamInterface<TempoCase> {};

// A click track (first click at frame 1000, a length that is no whole number of
// milliseconds) reads at its own tempo after rounding up, whatever the encoder, the sample
// rate and the channel count; the length is the source's, exactly where the file counts
// its padding in samples.
TEST_P(EncodedTempo, ClickTrackReadsAtItsTempoAndLength) {
    const auto [encoder, rate, channels, bpm] = GetParam();
    const Pcm pcm = ClickTrack(bpm, 8 + 123.0 / rate, rate, channels, 1000);
    const std::wstring path = Encode(dir, "click", encoder, pcm);
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    EXPECT_EQ(file.GetFrequency(), static_cast<DWORD>(rate));
    EXPECT_EQ(file.GetChannels(), static_cast<DWORD>(channels));
    const auto blockAlign = static_cast<QWORD>(channels) * 2;
    const auto frames = static_cast<long long>(file.GetLengthBytes() / blockAlign);
    if (encoder == Encoder::FfmpegAac) {
        // ffmpeg's edit list counts whole milliseconds: the end is right to within one.
        EXPECT_NEAR(frames, static_cast<long long>(pcm.Frames()), rate / 1000);
    } else {
        EXPECT_EQ(frames, static_cast<long long>(pcm.Frames()));
    }
    EXPECT_EQ(file.DetectBpm(), bpm);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncodedTempo,
    testing::Combine(testing::Values(Encoder::LameCbr, Encoder::LameVbr, Encoder::Oggenc, Encoder::FfmpegMp3,
                                     Encoder::FfmpegAac),
                     testing::Values(22050, 32000, 44100, 48000), testing::Values(1, 2), testing::Values(97, 120)),
    TempoCaseName);

// Which tag holds the "$$", and the encoder that writes it.
using TagCase = std::tuple<int, Encoder>;

std::string TagCaseName(const testing::TestParamInfo<TagCase>& info) {
    const auto [field, encoder] = info.param;
    const char* names[] = {"artist", "title", "album"};
    return std::string(names[field]) + "_" + NameOf(encoder);
}

class EncodedTags : public EncodedFile, public testing::WithParamInterface<TagCase> {};

// A tag holding "$$" is read whole, and the other two keep their own values, whichever
// field holds it and whichever tag format carries it (ID3v2, ID3v1, Vorbis comments, MP4).
TEST_P(EncodedTags, DollarsInOneFieldAreReadWhole) {
    const auto [field, encoder] = GetParam();
    FileTags tags;
    (field == 0 ? tags.artist : field == 1 ? tags.title : tags.album) = "x$$y";
    const std::wstring path = Encode(dir, "tagged", encoder, Tone(0.5, 440, 0.3), tags);
    CMusicFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    std::wstring artist, title, album;
    ASSERT_TRUE(file.GetArtist(&artist));
    ASSERT_TRUE(file.GetTitle(&title));
    ASSERT_TRUE(file.GetAlbum(&album));
    EXPECT_EQ(artist, field == 0 ? L"X$$y" : L"no artist");
    EXPECT_EQ(title, field == 1 ? L"X$$y" : L"no title");
    EXPECT_EQ(album, field == 2 ? L"x$$y" : L"no album");
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncodedTags,
                         testing::Combine(testing::Values(0, 1, 2),
                                          testing::Values(Encoder::LameCbr, Encoder::LameId3v1, Encoder::Oggenc,
                                                          Encoder::FfmpegAac)),
                         TagCaseName);

}  // namespace
