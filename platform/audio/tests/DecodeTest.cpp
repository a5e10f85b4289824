/*
 * Checks decoding through the BASS interface: exact lengths, limits on stream length, error codes,
 * and the shared life of the device. The parameterized tests encode generated audio into a
 * temporary directory, open it as a decoding stream and compare what comes back, once per file
 * format. The other tests do without that fixture, because they control initialization themselves.
 * The output mode is chosen before BASS_Init throughout, and error codes are read right after the
 * call that set them.
 */
#include <gtest/gtest.h>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/Bass.h"
#include "platform/audio/StreamLimit.h"
#include "platform/audio/tests/AudioFixture.h"
#include "testing/TempDir.h"

using namespace testing_support;

namespace {

// The parameter is the file extension, which also selects the encoder in WriteAudioFile. A failed
// assertion in SetUp skips the test body, while TearDown still runs.
class Decode : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    }
    void TearDown() override { BASS_Free(); }
    TempDir dir;
};

HSTREAM Open(const std::filesystem::path& path) {
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
}

}  // namespace

// The decoded length is the original's to the sample (the encoder's padding is dropped),
// and the same on every open; the content lines up with the original too.
TEST_P(Decode, LengthIsExactAndStableAcrossOpens) {
    // Half a second of silence and two of tone make 110250 frames, so 441000 bytes in 16-bit
    // stereo, or 2.5 s.
    Pcm pcm = Silence(0.5);
    Append(pcm, Tone(2.0, 440, 0.5));
    const auto path = dir.Path() / (std::string("song") + GetParam());
    WriteAudioFile(path, pcm);

    const HSTREAM first = Open(path);
    ASSERT_NE(first, 0u) << BASS_ErrorGetCode();
    const QWORD length = BASS_ChannelGetLength(first, BASS_POS_BYTE);
    EXPECT_EQ(length, pcm.samples.size() * 2);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(first, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.flags & BASS_SAMPLE_8BITS, 0u);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(first, length), 2.5);

    const HSTREAM second = Open(path);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(second, BASS_POS_BYTE), length);
    // The tone starts where it starts in the original (within the codec's smear).
    ASSERT_TRUE(BASS_ChannelSetPosition(second, BASS_ChannelSeconds2Bytes(second, 0.4), BASS_POS_BYTE));
    // The low word is the left channel's level. 0.4 s lies 100 ms before the tone and 0.52 s lies
    // 20 ms into it. A tone at half amplitude peaks near 16383, so 12000 leaves room for coding
    // loss, and 300 is under 1 percent of full scale.
    const DWORD before = BASS_ChannelGetLevel(second);
    ASSERT_TRUE(BASS_ChannelSetPosition(second, BASS_ChannelSeconds2Bytes(second, 0.52), BASS_POS_BYTE));
    const DWORD after = BASS_ChannelGetLevel(second);
    EXPECT_LT(LOWORD(before), 300);
    EXPECT_GT(LOWORD(after), 12000);
    EXPECT_TRUE(BASS_StreamFree(first));
    EXPECT_TRUE(BASS_StreamFree(second));
}

// A stream limited in length holds a file exactly as long as its limit whole; a longer one
// gets no audio and says why. The limit is set before the audio is first used, never after.
TEST_P(Decode, ALimitedStreamHoldsNoFileLongerThanItsLimit) {
    using platform::audio::LimitStreamSeconds;
    using platform::audio::StreamTooLong;
    const auto path = dir.Path() / (std::string("song") + GetParam());
    WriteAudioFile(path, Tone(3.0, 440, 0.5));

    const HSTREAM within = Open(path);
    ASSERT_NE(within, 0u);
    // The limit equals the file's length, which tests that the bound is inclusive; even a few
    // samples of leftover padding would push the stream over it.
    ASSERT_TRUE(LimitStreamSeconds(within, 3.0));
    EXPECT_FALSE(StreamTooLong(within));
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(within, BASS_ChannelGetLength(within, BASS_POS_BYTE)), 3.0);
    // The stream already has a limit and its length has been read, so a new limit is refused.
    EXPECT_FALSE(LimitStreamSeconds(within, 1.0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    const HSTREAM over = Open(path);
    ASSERT_NE(over, 0u);
    ASSERT_TRUE(LimitStreamSeconds(over, 2.0));
    EXPECT_TRUE(StreamTooLong(over));
    // Zero, not the all-ones value with which BASS reports an error: the stream is still valid,
    // only empty.
    EXPECT_EQ(BASS_ChannelGetLength(over, BASS_POS_BYTE), 0u);

    // This stream is already limited too, yet the expected code is ILLPARAM, so the argument has
    // to be checked before the stream's state.
    EXPECT_FALSE(LimitStreamSeconds(over, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_TRUE(BASS_StreamFree(within));
    EXPECT_TRUE(BASS_StreamFree(over));
    // The limit itself is valid here, so the refusal can only come from the freed handle.
    EXPECT_FALSE(LimitStreamSeconds(over, 1.0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Test names may not contain a dot, so the name skips the first character: ".mp3" runs as "mp3".
INSTANTIATE_TEST_SUITE_P(Formats, Decode, testing::Values(".mp3", ".ogg", ".m4a"),
                         [](const auto& param) { return std::string(param.param + 1); });

// Walks through the failures in order, from before initialization to after the last free.
TEST(DecodeErrors, MissingFileBadFileAndNoInit) {
    TempDir dir;
    platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
    const auto missing = dir.Path() / "missing.mp3";
    // The file is missing as well, but without a device the INIT error must win; the same call
    // after BASS_Init reports FILEOPEN.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, missing.c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, missing.c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    const auto junk = dir.Path() / "junk.mp3";
    FILE* f = fopen(junk.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("this is not audio at all, only text", f);
    fclose(f);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, junk.c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    // Which error junk gives is left open; it only has to be one.
    EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
    // No stream was created in this test, so the number matches no handle.
    EXPECT_FALSE(BASS_StreamFree(12345));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_Free());
    // The one init is already undone, so there is nothing left to free.
    EXPECT_FALSE(BASS_Free());
}

// The device is shared: a second init succeeds, and the first free does not close it.
TEST(DecodeErrors, InitIsSharedByTheProcess) {
    // Creating a mixer serves as the probe for an open device: it works after one of the two frees
    // and fails with INIT after the second.
    platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_TRUE(BASS_Free());
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, 0);
    EXPECT_NE(mixer, 0u);
    EXPECT_TRUE(BASS_StreamFree(mixer));
    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(BASS_Mixer_StreamCreate(44100, 2, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}
