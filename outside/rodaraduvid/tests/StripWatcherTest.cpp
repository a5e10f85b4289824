#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "outside/rodaraduvid/LoopbackPicture.h"
#include "outside/rodaraduvid/StripWatcher.h"
#include "outside/rodaraduvid/tests/DecodeRecorder.h"
#include "outside/rodaraduvid/tests/TestPicture.h"

using testing_support::LinkBlockBytes;
using testing_support::TestPicture;

namespace {

using Recorder = testing_support::DecodeRecorder;

// A chat program's window: the peer's picture large at the left, the self-view at the
// right, both upright (the frames are bottom-up, so their rows are turned).
TestPicture ChatWindow(const TestPicture* peer, const TestPicture* self) {
    TestPicture window(700, 300);
    window.FillGradient();
    if (peer != nullptr) {
        TestPicture upright = *peer;
        upright.FlipRows();
        window.Paste(upright, 20, 30);
    }
    if (self != nullptr) {
        TestPicture upright = *self;
        upright.FlipRows();
        window.Paste(upright, 360, 40);
    }
    return window;
}

void Feed(CLoopbackPicture& loopback, const TestPicture& picture) {
    loopback.Feed(picture.Pixel(0, 0), picture.Width(),
                  picture.Height(), picture.Width() * 3);
}

}  // namespace

TEST(StripWatcher, ReadsThePeersStripAndPassesOverItsOwn) {
    std::mt19937 random(11);
    const LinkBlockBytes peerBlock = testing_support::RandomBlock(random);
    const LinkBlockBytes ownBlock = testing_support::RandomBlock(random);
    const TestPicture peer = testing_support::EncodedFrame(peerBlock, random);
    const TestPicture self = testing_support::EncodedFrame(ownBlock, random);

    Recorder recorder;
    CLoopbackPicture loopback;
    CStripWatcher watcher(loopback.CreateSource(), &recorder);
    CStripWatcher::NoteSentBlock(&recorder, ownBlock.data());
    ASSERT_TRUE(watcher.Start());

    // Only our own strip in view: nothing is read.
    for (int i = 0; i < 5; ++i) {
        Feed(loopback, ChatWindow(nullptr, &self));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Both: the peer's strip is read, however often ours is found first.
    for (int i = 0; i < 5; ++i) {
        Feed(loopback, ChatWindow(&peer, &self));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.blocks.size() >= 3; }));
    watcher.Stop();
    for (const LinkBlockBytes& block : recorder.blocks) EXPECT_EQ(block, peerBlock);
    CStripWatcher::ForgetSentBlocks(&recorder);
}

TEST(StripWatcher, ReportsStatusChangesOnly) {
    std::mt19937 random(12);
    const TestPicture peer = testing_support::EncodedFrame(testing_support::RandomBlock(random), random);
    const TestPicture empty = ChatWindow(nullptr, nullptr);

    Recorder recorder;
    CLoopbackPicture loopback;
    CStripWatcher watcher(loopback.CreateSource(), &recorder);
    ASSERT_TRUE(watcher.Start());
    auto stream = [&](const TestPicture& picture, int frames) {
        for (int i = 0; i < frames; ++i) {
            Feed(loopback, picture);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    };
    const TestPicture window = ChatWindow(&peer, nullptr);
    stream(window, 10);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.statuses.size() >= 2; }));
    // A few pictures without the strip are not yet a loss.
    stream(empty, 3);
    stream(window, 5);
    // Enough pictures without the strip are a loss. The watcher reads the latest picture only,
    // so a slow one sees fewer than were fed: feed them until it has seen enough.
    for (int i = 0; i < 100 * CStripWatcher::kMissesBeforeSearching && recorder.Statuses().size() < 3; ++i)
        stream(empty, 1);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.statuses.size() >= 3; }));
    stream(window, 5);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.statuses.size() >= 4; }));
    watcher.Stop();
    EXPECT_EQ(recorder.statuses, (std::vector<int>{RODARADUVID_STATUS_SEARCHING, RODARADUVID_STATUS_CAPTURING,
                                                   RODARADUVID_STATUS_SEARCHING, RODARADUVID_STATUS_CAPTURING,
                                                   RODARADUVID_STATUS_STANDBY}));
}

TEST(StripWatcher, PointerOverThePeersPictureInFrameCoordinates) {
    std::mt19937 random(13);
    const TestPicture peer = testing_support::EncodedFrame(testing_support::RandomBlock(random), random);
    Recorder recorder;
    CLoopbackPicture loopback;
    CStripWatcher watcher(loopback.CreateSource(), &recorder);
    ASSERT_TRUE(watcher.Start());
    Feed(loopback, ChatWindow(&peer, nullptr));
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.blocks.empty(); }));
    // The peer's picture is at (20, 30) in the window.
    loopback.Point(20 + 100, 30 + 50, 0x100);
    loopback.Point(5, 5, 0);          // outside the peer's picture: not reported
    loopback.Point(20 + 319, 30 + 239, 0);
    Feed(loopback, ChatWindow(&peer, nullptr));
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pointers.size() >= 2; }));
    watcher.Stop();
    ASSERT_EQ(recorder.pointers.size(), 2u);
    EXPECT_EQ(recorder.pointers[0].x, 100);
    EXPECT_EQ(recorder.pointers[0].y, 50);
    EXPECT_EQ(recorder.pointers[0].flags, 0x100);
    EXPECT_EQ(recorder.pointers[1].x, 319);
    EXPECT_EQ(recorder.pointers[1].y, 239);
}

// At scale 1.3 (a viewer enlarging the peer's picture) the pointer is turned back with the
// measured scale down the picture as well as across it.
TEST(StripWatcher, PointerOverAScaledPictureInFrameCoordinates) {
    std::mt19937 random(14);
    TestPicture upright = testing_support::EncodedFrame(testing_support::RandomBlock(random), random);
    upright.FlipRows();
    const TestPicture scaled = upright.Scaled(1.3, testing_support::ScaleFilter::Nearest);
    TestPicture window(scaled.Width() + 60, scaled.Height() + 50);
    window.FillGradient();
    window.Paste(scaled, 20, 30);
    Recorder recorder;
    CLoopbackPicture loopback;
    CStripWatcher watcher(loopback.CreateSource(), &recorder);
    ASSERT_TRUE(watcher.Start());
    Feed(loopback, window);
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.blocks.empty(); }));
    // Over the centre of frame pixel (x, y).
    const auto point = [&](int x, int y) {
        loopback.Point(20 + static_cast<int>((x + 0.5) * 1.3), 30 + static_cast<int>((y + 0.5) * 1.3), 0);
    };
    const std::vector<std::array<int, 2>> places = {{100, 120}, {10, 200}, {300, 50}, {0, 0}, {319, 239}};
    for (const auto& p : places) point(p[0], p[1]);
    Feed(loopback, window);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pointers.size() >= places.size(); }));
    watcher.Stop();
    ASSERT_EQ(recorder.pointers.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(recorder.pointers[i].x, places[i][0]) << i;
        EXPECT_EQ(recorder.pointers[i].y, places[i][1]) << i;
    }
}
