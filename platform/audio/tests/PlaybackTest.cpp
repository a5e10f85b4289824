#include "platform/audio/tests/Helpers.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

struct Loop {
    HSTREAM stream;
    QWORD start;
    int wraps = 0;
};

void OnEnd(HSYNC, DWORD channel, DWORD, void* user) {
    auto* loop = static_cast<Loop*>(user);
    ++loop->wraps;
    BASS_ChannelSetPosition(channel, loop->start, BASS_POS_BYTE);
}

}  // namespace

// A position sync fires exactly when the mixer's read reaches it, so a range loops with
// no frame lost or repeated; the mixer counts what it played.
TEST_F(AudioTest, PositionSyncLoopsARangeExactly) {
    const HSTREAM stream = Make("loop.mp3", Tone(3.0, 440, 0.3));
    ASSERT_NE(stream, 0u);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, 0);
    ASSERT_NE(mixer, 0u);
    Loop loop{stream, 44100 * 4};  // 1 s
    const QWORD end = 44100 * 4 * 2;  // 2 s
    ASSERT_TRUE(BASS_ChannelLock(mixer, TRUE));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stream, 0));
    EXPECT_FALSE(BASS_Mixer_StreamAddChannel(mixer, stream, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    const HSYNC sync = BASS_ChannelSetSync(stream, BASS_SYNC_POS, end, &OnEnd, &loop);
    ASSERT_NE(sync, 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, loop.start, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelLock(mixer, FALSE));
    EXPECT_FALSE(BASS_ChannelLock(mixer, FALSE));  // not locked any more
    ASSERT_TRUE(BASS_ChannelSetPosition(mixer, 0, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(mixer, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_PLAYING);

    platform::AdvanceAudioClock(44100 / 2, 1000);  // 0.5 s, odd blocks
    EXPECT_EQ(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE), 44100u / 2 * 4);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), loop.start + 44100 / 2 * 4);
    EXPECT_EQ(loop.wraps, 0);
    platform::AdvanceAudioClock(44100 * 2, 1000);  // 2.5 s in all: wrapped twice
    EXPECT_EQ(loop.wraps, 2);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), loop.start + 44100 / 2 * 4);

    // Stopped: nothing moves. Out of the mixer: the stream is a plain decoding stream again.
    ASSERT_TRUE(BASS_ChannelStop(mixer));
    platform::AdvanceAudioClock(44100);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), loop.start + 44100 / 2 * 4);
    EXPECT_EQ(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE), 44100u * 5 / 2 * 4);
    EXPECT_TRUE(BASS_ChannelRemoveSync(stream, sync));
    EXPECT_FALSE(BASS_ChannelRemoveSync(stream, sync));
    EXPECT_TRUE(BASS_Mixer_ChannelRemove(stream));
    EXPECT_FALSE(BASS_Mixer_ChannelRemove(stream));
    EXPECT_TRUE(BASS_ChannelPlay(mixer, TRUE));
    EXPECT_EQ(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE), 0u);
    platform::AdvanceAudioClock(441);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), loop.start + 44100 / 2 * 4);
    EXPECT_TRUE(BASS_StreamFree(mixer));
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// A source in another format is converted to 44100 Hz stereo: the stream moves at its own rate.
TEST_F(AudioTest, MixerConvertsOtherFormats) {
    const HSTREAM stream = Make("mono.ogg", Tone(2.0, 440, 0.3, 22050, 1));
    ASSERT_NE(stream, 0u);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, 0);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stream, 0));
    ASSERT_TRUE(BASS_ChannelPlay(mixer, FALSE));
    platform::AdvanceAudioClock(44100);
    const double seconds = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
    EXPECT_NEAR(seconds, 1.0, 0.05);
    // Freeing a stream takes it out of its mixer.
    EXPECT_TRUE(BASS_StreamFree(stream));
    platform::AdvanceAudioClock(4410);
    EXPECT_FALSE(BASS_Mixer_ChannelRemove(stream));
    EXPECT_EQ(BASS_ChannelPlay(stream, FALSE), FALSE);
}

// Without a manual clock the null device plays in real time.
TEST(NullDevice, PlaysInRealTime) {
    platform::SetAudioOutput(platform::AudioOutput::Null);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(platform::CurrentAudioOutput(), platform::AudioOutput::Null);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, 0);
    ASSERT_TRUE(BASS_ChannelPlay(mixer, FALSE));
    const DWORD start = GetTickCount();
    while (BASS_ChannelGetPosition(mixer, BASS_POS_BYTE) == 0 && GetTickCount() - start < 5000)
        usleep(1000);
    EXPECT_GT(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE), 0u);
    EXPECT_TRUE(BASS_Free());
}

// BASS_Init and BASS_Free on several threads at once: a last Free closes the device wholly
// before another Init opens it again, so its thread is never started over a running one nor
// waited for twice, and the device ends closed and opens again as new.
TEST(NullDevice, OpensAndClosesOnManyThreadsAtOnce) {
    platform::SetAudioOutput(platform::AudioOutput::Null);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
                    ++failures;
                if (!BASS_Free())
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(platform::CurrentAudioOutput(), platform::AudioOutput::Automatic);

    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(platform::CurrentAudioOutput(), platform::AudioOutput::Null);
    EXPECT_TRUE(BASS_Free());
}
