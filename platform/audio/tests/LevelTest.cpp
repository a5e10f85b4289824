#include "platform/audio/tests/Helpers.h"

using namespace testing_support;

// Levels: one value per 20 ms, each channel's peak, left low and right high; each read
// moves the stream on by 20 ms; the end gives (DWORD)-1 and the stream goes inactive.
TEST_F(AudioTest, LevelsAreChannelPeaksOfTwentyMilliseconds) {
    Pcm pcm = Silence(0.1);
    for (size_t f = 0; f < pcm.Frames(); ++f) {
        pcm.samples[2 * f] = f == 100 ? -20000 : 1000;  // left: one peak in the first window
        pcm.samples[2 * f + 1] = f < 882 ? 3000 : 7000;  // right: higher after the first window
    }
    const HSTREAM stream = Make("levels.ogg", pcm);
    ASSERT_NE(stream, 0u);
    // A lossy codec smears the values a little.
    const DWORD first = BASS_ChannelGetLevel(stream);
    EXPECT_NEAR(LOWORD(first), 20000, 2500);
    EXPECT_NEAR(HIWORD(first), 3000, 1500);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 882u * 4);
    const DWORD second = BASS_ChannelGetLevel(stream);
    EXPECT_NEAR(LOWORD(second), 1000, 500);
    EXPECT_NEAR(HIWORD(second), 7000, 1500);
    int reads = 2;
    while (BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED) {
        ASSERT_NE(BASS_ChannelGetLevel(stream), static_cast<DWORD>(-1));
        ++reads;
    }
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), BASS_ChannelGetLength(stream, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetLevel(stream), static_cast<DWORD>(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
}

TEST_F(AudioTest, MonoLevelsAreTheSameInBothWords) {
    const HSTREAM stream = Make("mono.mp3", Tone(0.5, 300, 0.5, 44100, 1));
    ASSERT_NE(stream, 0u);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.chans, 1u);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, 0.2), BASS_POS_BYTE));
    const DWORD level = BASS_ChannelGetLevel(stream);
    EXPECT_EQ(LOWORD(level), HIWORD(level));
    EXPECT_NEAR(LOWORD(level), 16384, 1500);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(stream, 0.22));
}

// Positions and conversions: bytes and seconds agree to the frame; a position past the
// end is refused; a position inside a frame rounds down to it.
TEST_F(AudioTest, PositionsAndConversions) {
    const HSTREAM stream = Make("pos.ogg", Tone(1.0, 440, 0.3, 22050, 1));
    ASSERT_NE(stream, 0u);
    const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    EXPECT_EQ(length, 44100u);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, 0.5), 22050u);
    for (QWORD bytes : {QWORD{0}, QWORD{2}, QWORD{12346}, length})
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, BASS_ChannelBytes2Seconds(stream, bytes)), bytes);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, -1.0), static_cast<QWORD>(-1));
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, 1001, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 1000u);
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, length, BASS_POS_BYTE));
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, length + 2, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length);
}
