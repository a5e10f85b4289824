// The live encoder's profile and address handling.
#include <gtest/gtest.h>

#include <fstream>

#include "outside/liveencoder/EncoderProfile.h"
#include "platform/com/Apartment.h"
#include "testing/TempDir.h"

namespace {

// The first path segment is the application; all that follows stays together as the stream, with
// its slashes and percent escapes untouched. The connect address ends behind the application.
TEST(EncoderProfile, AddressSplitsIntoApplicationAndStream) {
    struct Case {
        const char* address;
        bool ok;
        const char* connect;
        const char* application;
        const char* stream;
    };
    // The refused addresses lack a stream (with and without the last slash), lack a host, have
    // another scheme, or are empty.
    const Case cases[] = {
        {"rtmp://host:1935/mogulus/ch/username=a%2Fb/password=p/isAutoLive=true", true, "rtmp://host:1935/mogulus",
         "mogulus", "ch/username=a%2Fb/password=p/isAutoLive=true"},
        {"rtmp://127.0.0.1/live/stream", true, "rtmp://127.0.0.1/live", "live", "stream"},
        {"rtmp://host/app", false, "", "", ""},
        {"rtmp://host/app/", false, "", "", ""},
        {"rtmp:///app/stream", false, "", "", ""},
        {"http://host/app/stream", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        RtmpTarget target;
        EXPECT_EQ(SplitRtmpAddress(c.address, target), c.ok) << c.address;
        // For a refused address only the return value counts; what is left in `target` is not
        // checked.
        if (!c.ok) continue;
        EXPECT_EQ(target.connectAddress, c.connect) << c.address;
        EXPECT_EQ(target.application, c.application) << c.address;
        EXPECT_EQ(target.stream, c.stream) << c.address;
    }
}

// The value is hidden up to the next slash, escapes included, and the part behind it stays. An
// address without a password comes back unchanged.
TEST(EncoderProfile, ShownAddressHidesThePassword) {
    EXPECT_EQ(HidePassword("rtmp://h/mogulus/c/username=u/password=s%3Fcret/isAutoLive=true"),
              "rtmp://h/mogulus/c/username=u/password=***/isAutoLive=true");
    EXPECT_EQ(HidePassword("rtmp://h/live/stream"), "rtmp://h/live/stream");
}

TEST(EncoderProfile, ReadsTheAddressAndTheDevice) {
    CoInitialize(nullptr);
    testing_support::TempDir dir;
    const auto path = (dir.Path() / "startup.xml").string();
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before the profile is loaded.
    std::ofstream(path) << "<flashmediaencoder_profile><capture><video><device>Dezodu Test Camera</device></video>"
                           "</capture><output><rtmp><url>rtmp://h/live/s</url></rtmp></output>"
                           "</flashmediaencoder_profile>";
    EncoderProfile profile;
    std::string error;
    ASSERT_TRUE(LoadEncoderProfile(path, profile, error)) << error;
    EXPECT_EQ(profile.address, "rtmp://h/live/s");
    EXPECT_EQ(profile.device, L"Dezodu Test Camera");

    // Opening the file again empties it first. This profile is well-formed but has no url, which
    // must be reported in exactly these words.
    std::ofstream(path) << "<flashmediaencoder_profile><output/></flashmediaencoder_profile>";
    EXPECT_FALSE(LoadEncoderProfile(path, profile, error));
    EXPECT_EQ(error, "the profile has no RTMP address");
    EXPECT_FALSE(LoadEncoderProfile((dir.Path() / "missing.xml").string(), profile, error));
    CoUninitialize();
}

// Checks the defaults, 500 kbit/s and the sound device "default", and that a bad bit rate refuses
// the whole profile.
TEST(EncoderProfile, BitRateAndSoundDeviceHaveDefaultsAndAreChecked) {
    CoInitialize(nullptr);
    testing_support::TempDir dir;
    const auto path = (dir.Path() / "startup.xml").string();
    // Each call replaces the file. The url is always there, so a case can fail only through what
    // `inside` adds.
    const auto write = [&](const std::string& inside) {
        std::ofstream(path) << "<flashmediaencoder_profile>" << inside
                            << "<output><rtmp><url>rtmp://h/live/s</url></rtmp></output></flashmediaencoder_profile>";
    };
    struct Case {
        const char* inside;
        bool ok;
        int kbps;
        const char* audio;
    };
    // The sound device "none" becomes an empty name. The bit rates "fast", no number, and 10, a
    // number that is not accepted, are both refused.
    const Case cases[] = {
        {"", true, 500, "default"},
        {"<encode><video><bitrate>800</bitrate></video></encode><capture><audio><device>hw:1</device></audio></capture>",
         true, 800, "hw:1"},
        {"<capture><audio><device>none</device></audio></capture>", true, 500, ""},
        {"<encode><video><bitrate>fast</bitrate></video></encode>", false, 0, ""},
        {"<encode><video><bitrate>10</bitrate></video></encode>", false, 0, ""},
    };
    for (const Case& c : cases) {
        write(c.inside);
        // A new profile for each case, so that a value read in one case cannot pass for the
        // default in the next.
        EncoderProfile profile;
        std::string error;
        EXPECT_EQ(LoadEncoderProfile(path, profile, error), c.ok) << c.inside;
        if (!c.ok) {
            // The message must name the unit, which ties the refusal to the bit rate and not to
            // some other part of the profile.
            EXPECT_NE(error.find("kbit/s"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(profile.bitrateKbps, c.kbps) << c.inside;
        EXPECT_EQ(profile.audioDevice, c.audio) << c.inside;
    }
    CoUninitialize();
}

}  // namespace
