// Shared set-up of the audio tests: the null device with a manual clock.
#pragma once

#include <gtest/gtest.h>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/Bass.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/kernel/Time.h"
#include "testing/TempDir.h"

#include <unistd.h>

// Fixture that gives a test its own BASS device and temporary directory.
class AudioTest : public testing::Test {
protected:
    // The output is chosen before BASS_Init opens the device.
    void SetUp() override {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    }
    void TearDown() override { BASS_Free(); }

    // Callers check the returned handle against 0, since a failed open is not reported here.
    HSTREAM Make(const std::string& name, const testing_support::Pcm& pcm, const testing_support::FileTags& tags = {}) {
        const auto path = dir.Path() / name;
        testing_support::WriteAudioFile(path, pcm, tags);
        return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
    }

    // Destroyed with the fixture, thus after TearDown has freed the device.
    testing_support::TempDir dir;
};
