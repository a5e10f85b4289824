#include <cmath>
#include <utility>

#include "platform/audio/tests/Helpers.h"

using namespace testing_support;

class Tempo : public AudioTest, public testing::WithParamInterface<int> {};

// A click track of N beats per minute reads just below N, so that its ceiling is N.
TEST_P(Tempo, ClickTrackRoundsUpToItsTempo) {
    const int bpm = GetParam();
    const HSTREAM stream = Make("click.mp3", ClickTrack(bpm, 30));
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 1000, BASS_POS_BYTE));
    const float found = BASS_FX_BPM_DecodeGet(stream, 3, 27, 0, BASS_FX_BPM_BKGRND | BASS_FX_BPM_MULT2 | BASS_FX_FREESOURCE,
                                              nullptr, nullptr);
    EXPECT_LE(found, bpm) << found;
    EXPECT_GT(found, bpm - 1) << found;
    EXPECT_EQ(static_cast<int>(std::ceil(found)), bpm) << found;
    // The stream was neither moved nor freed.
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 1000u);
    EXPECT_NE(BASS_ChannelGetLevel(stream), static_cast<DWORD>(-1));
}

// 61 and 187 sit where the beat tracker alone settles on twice or half the tempo.
INSTANTIATE_TEST_SUITE_P(ClickTracks, Tempo, testing::Values(61, 90, 120, 128, 140, 187));

// Off-beats between the clicks: clearly weaker ones leave the tempo as it is, as strong as
// the beats they are beats themselves and the tempo doubles.
TEST_F(AudioTest, OffBeatsCountAsBeatsOnlyWhenAsStrong) {
    for (const auto& [offBeatLevel, expected] : {std::pair{0.3, 90}, std::pair{1.0, 180}}) {
        SCOPED_TRACE(offBeatLevel);
        Pcm pcm = ClickTrack(90, 30);
        const Pcm offBeats = ClickTrack(90, 30, 44100, 2, 44100 / 3);  // half a beat later
        for (size_t i = 0; i < pcm.samples.size(); ++i)
            pcm.samples[i] = static_cast<std::int16_t>(pcm.samples[i] + std::lround(offBeats.samples[i] * offBeatLevel));
        const HSTREAM stream = Make("offbeats.ogg", pcm);
        ASSERT_NE(stream, 0u);
        const float found = BASS_FX_BPM_DecodeGet(stream, 3, 27, 0, 0, nullptr, nullptr);
        EXPECT_EQ(static_cast<int>(std::ceil(found)), expected) << found;
        BASS_StreamFree(stream);
    }
}

TEST_F(AudioTest, TempoOfSilenceIsZeroAndBadArgumentsFail) {
    const HSTREAM stream = Make("quiet.ogg", Silence(10));
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_FX_BPM_DecodeGet(stream, 1, 9, 0, 0, nullptr, nullptr), 0.0f);
    EXPECT_EQ(BASS_FX_BPM_DecodeGet(stream, 5, 5, 0, 0, nullptr, nullptr), -1.0f);
    EXPECT_EQ(BASS_FX_BPM_DecodeGet(0, 1, 9, 0, 0, nullptr, nullptr), -1.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}
