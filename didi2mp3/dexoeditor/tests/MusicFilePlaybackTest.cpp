#include <gtest/gtest.h>

#include <memory>

#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "testing/TempDir.h"

using namespace testing_support;

namespace {

constexpr LONGLONG kSecond = 44100 * 4;

void Advance(double seconds) {
    platform::AdvanceAudioClock(static_cast<DWORD>(seconds * 44100), 4410);
}

class Playback : public testing::Test {
protected:
    void SetUp() override {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        path = (dir.Path() / "long.mp3").wstring();
        WriteAudioFile(path, Tone(45, 220, 0.2));
        file = std::make_unique<CMusicFile>();
        ASSERT_TRUE(file->Load(path.c_str()));
    }

    TempDir dir;
    std::wstring path;
    std::unique_ptr<CMusicFile> file;
};

}  // namespace

TEST_F(Playback, LoopsTheRangeAndMovesIt) {
    EXPECT_FALSE(file->Play(10 * kSecond, 10 * kSecond));
    EXPECT_FALSE(file->Play(20 * kSecond, 10 * kSecond));
    EXPECT_FALSE(file->MoveRange(0, kSecond));  // not playing
    ASSERT_TRUE(file->Play(10 * kSecond, 20 * kSecond));
    EXPECT_FALSE(file->Play(10 * kSecond, 20 * kSecond));  // already playing
    EXPECT_TRUE(file->IsPlaying(-1));
    EXPECT_TRUE(file->IsPlaying(10 * kSecond));
    EXPECT_FALSE(file->IsPlaying(11 * kSecond));
    EXPECT_EQ(file->GetPlayPosition(), 10 * kSecond);

    Advance(5);
    EXPECT_EQ(file->GetPlayPosition(), 15 * kSecond);
    // Past the range end, playback goes on at the range start.
    for (int i = 0; i < 30; ++i) {
        Advance(0.5);
        const LONGLONG pos = file->GetPlayPosition();
        EXPECT_GE(pos, 10 * kSecond);
        EXPECT_LT(pos, 20 * kSecond);
    }
    EXPECT_EQ(file->GetPlayPosition(), 10 * kSecond);  // 20 s played: twice round

    // A long range resumes 2 s before its new end...
    ASSERT_TRUE(file->MoveRange(30 * kSecond, 40 * kSecond));
    EXPECT_TRUE(file->IsPlaying(30 * kSecond));
    EXPECT_EQ(file->GetPlayPosition(), 38 * kSecond);
    Advance(1);
    EXPECT_EQ(file->GetPlayPosition(), 39 * kSecond);
    Advance(2);
    EXPECT_EQ(file->GetPlayPosition(), 31 * kSecond);

    // ...a short one at its start, and the position says so.
    ASSERT_TRUE(file->MoveRange(30 * kSecond, 31 * kSecond));
    EXPECT_EQ(file->GetPlayPosition(), 30 * kSecond);
    Advance(0.5);
    EXPECT_EQ(file->GetPlayPosition(), 30 * kSecond + kSecond / 2);
    Advance(0.75);
    EXPECT_EQ(file->GetPlayPosition(), 30 * kSecond + kSecond / 4);
    EXPECT_FALSE(file->MoveRange(31 * kSecond, 30 * kSecond));

    ASSERT_TRUE(file->Stop());
    EXPECT_FALSE(file->IsPlaying(-1));
    EXPECT_EQ(file->GetPlayPosition(), 0);
    EXPECT_FALSE(file->Stop());

    // The mixer is used again for the next range.
    ASSERT_TRUE(file->Play(0, 2 * kSecond));
    Advance(2.5);
    EXPECT_EQ(file->GetPlayPosition(), kSecond / 2);
    EXPECT_TRUE(file->Stop());
}

// The audio device belongs to the process: closing one editor window's file does not
// silence another's.
TEST_F(Playback, SecondFileKeepsPlayingWhenTheFirstGoes) {
    auto other = std::make_unique<CMusicFile>();
    ASSERT_TRUE(other->Load(path.c_str()));
    ASSERT_TRUE(file->Play(0, 5 * kSecond));
    other.reset();
    Advance(1);
    EXPECT_EQ(file->GetPlayPosition(), kSecond);
    EXPECT_TRUE(file->Stop());
    file.reset();
    // The last one closed the device.
    EXPECT_EQ(platform::CurrentAudioOutput(), platform::AudioOutput::Automatic);
}
