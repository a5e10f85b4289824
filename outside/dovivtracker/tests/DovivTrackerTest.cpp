/*
 * Drives the tracker through its exported C calls, on one face picture that is shifted, blanked or
 * made noisy to stand in for a video. The fixture brings the library up before each of its tests
 * and takes it down afterwards, because the face, the smoothing and the frame counter live in one
 * tracker inside the library. The tests outside the fixture make those calls themselves, since the
 * order of calls and a failing start are what they check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "outside/dovivtracker/DovivTracker.h"
#include "testing/FacePicture.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

using testing_support::VideoFrame;

namespace {

// Where the cascade finds the face in the fixture.
constexpr float kFaceX = 109, kFaceY = 23, kFaceSize = 60;

// Filling the record with 0xCD first makes a field the library leaves unwritten show up as
// garbage, so the checks for zero below prove that a zero was really stored.
DovivTransformation Transformation() {
    DovivTransformation t;
    std::memset(&t, 0xCD, sizeof t);
    doviv_GetTransformation(&t);
    return t;
}

class DovivTrackerTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test's body, but TearDown still runs; that fits, as Stop and
    // Destroy may be called in any state.
    void SetUp() override {
        picture = VideoFrame::LoadPng(testing_support::FacePicturePath());
        ASSERT_TRUE(doviv_InitializeFaceTracker());
        ASSERT_TRUE(doviv_StartFaceTracking());
    }
    void TearDown() override {
        doviv_StopFaceTracking();
        doviv_DestroyFaceTracker();
    }

    VideoFrame picture{1, 1};
};

}  // namespace

TEST_F(DovivTrackerTest, FindsTheFaceAndReportsItsPose) {
    ImageDescriptor frame = picture.Descriptor();
    ASSERT_TRUE(doviv_TrackFace(&frame));

    const DovivTransformation t = Transformation();
    EXPECT_EQ(t.flags, DovivTransformation::kFaceValid | DovivTransformation::kFoundNow);
    EXPECT_NEAR(t.faceRect[0], kFaceX, 6);
    EXPECT_NEAR(t.faceRect[1], kFaceY, 6);
    EXPECT_NEAR(t.faceRect[2], kFaceSize, 8);
    EXPECT_NEAR(t.pose[3], kFaceX + kFaceSize / 2, 6);  // centre x
    EXPECT_NEAR(t.pose[7], kFaceY + kFaceSize / 2, 6);  // centre y
    EXPECT_FLOAT_EQ(t.pose[0], t.faceRect[2]);          // scale: the face's width
    EXPECT_FLOAT_EQ(t.pose[15], 1);
    // Focal length times 150 mm over the face's width: for a 60 pixel face about 277 * 150 / 60,
    // or 693 mm.
    EXPECT_GT(t.pose[11], 0);                           // distance
    EXPECT_LT(t.leftEye[0], t.rightEye[0]);
    EXPECT_EQ(t.frameWidth, 320);
    EXPECT_EQ(t.frameHeight, 240);
    EXPECT_EQ(t.sequence, 1u);
    for (std::uint8_t b : t.reserved) EXPECT_EQ(b, 0);

    float fx = 0, fy = 0;
    doviv_GetFocalLength(&fx, &fy);
    // Half of 320 over the tangent of 30 degrees is about 277 pixels.
    EXPECT_NEAR(fx, 0.866f * 320, 0.5f);
    EXPECT_FLOAT_EQ(fx, fy);
}

TEST_F(DovivTrackerTest, FollowsThePictureAsItMoves) {
    // A camera panning over the picture: 3 pixels a frame right and down, then back left.
    struct Step { int dx, dy; };
    std::vector<Step> path;
    for (int i = 0; i <= 15; ++i) path.push_back({3 * i, 2 * i});
    // Starts at 14 so that the turning point (45, 30) isn't sent twice; the path has 16 + 30 = 46
    // steps.
    for (int i = 14; i >= -15; --i) path.push_back({3 * i, 30});
    for (const Step& step : path) {
        VideoFrame moved = picture.Moved(step.dx, step.dy);
        ImageDescriptor frame = moved.Descriptor();
        ASSERT_TRUE(doviv_TrackFace(&frame)) << "lost at " << step.dx << "," << step.dy;
        const DovivTransformation t = Transformation();
        // The margin has to cover smoothing too: when the cascade measures a 60 pixel face 3
        // pixels away from the reported one, only 3 / (0.15 * 60), a third of the way, is taken in
        // that frame.
        EXPECT_NEAR(t.pose[3], kFaceX + kFaceSize / 2 + step.dx, 8) << step.dx << "," << step.dy;
        EXPECT_NEAR(t.pose[7], kFaceY + kFaceSize / 2 + step.dy, 8) << step.dx << "," << step.dy;
    }
    EXPECT_EQ(Transformation().sequence, path.size());
}

TEST_F(DovivTrackerTest, StillFaceDoesNotJitter) {
    // Detector noise on a still face must not shake the reported pose.
    std::vector<float> centres;
    for (int i = 0; i < 20; ++i) {
        VideoFrame noisy = picture;
        // A fixed seed for each frame keeps runs repeatable while the noise still differs from
        // frame to frame.
        std::uint32_t seed = 12345u + i;
        for (std::size_t k = 0; k < noisy.Bytes().size(); ++k) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t& b = noisy.Data()[k];
            // The top four bits give 0 to 15, so the noise runs from -8 to 7; the clamp keeps a
            // byte of 3 from wrapping round to 251.
            b = static_cast<std::uint8_t>(std::clamp(int(b) + int(seed >> 28) - 8, 0, 255));
        }
        ImageDescriptor frame = noisy.Descriptor();
        ASSERT_TRUE(doviv_TrackFace(&frame));
        centres.push_back(Transformation().pose[3]);
    }
    for (std::size_t i = 1; i < centres.size(); ++i) EXPECT_LT(std::abs(centres[i] - centres[i - 1]), 1.5f);
}

TEST_F(DovivTrackerTest, LosesTheFaceAndFindsItAgain) {
    ImageDescriptor face = picture.Descriptor();
    ASSERT_TRUE(doviv_TrackFace(&face));

    // A shift of 1000 pixels pushes the whole 320 pixel wide picture out of the frame.
    VideoFrame grey = picture.Moved(1000, 0);
    ImageDescriptor empty = grey.Descriptor();
    EXPECT_FALSE(doviv_TrackFace(&empty));
    DovivTransformation t = Transformation();
    EXPECT_EQ(t.flags, DovivTransformation::kFaceValid);  // the last face, not found now
    // The first miss searched near the held face and dropped it; this one goes through the
    // full-frame search.
    EXPECT_FALSE(doviv_TrackFace(&empty));

    // Re-acquired anywhere in the frame, not only where it was.
    VideoFrame moved = picture.Moved(-60, 40);
    ImageDescriptor elsewhere = moved.Descriptor();
    ASSERT_TRUE(doviv_TrackFace(&elsewhere));
    t = Transformation();
    EXPECT_NEAR(t.pose[3], kFaceX + kFaceSize / 2 - 60, 6);
    EXPECT_NEAR(t.pose[7], kFaceY + kFaceSize / 2 + 40, 6);
}

TEST_F(DovivTrackerTest, RefusesUnusableFrames) {
    ImageDescriptor frame = picture.Descriptor();
    ImageDescriptor noData = frame;
    noData.data = nullptr;
    ImageDescriptor shortRows = frame;
    // One byte less than a row of pixels needs: 959 instead of 960.
    shortRows.stride = frame.width * 3 - 1;
    ImageDescriptor noRows = frame;
    noRows.height = 0;
    EXPECT_FALSE(doviv_TrackFace(nullptr));
    EXPECT_FALSE(doviv_TrackFace(&noData));
    EXPECT_FALSE(doviv_TrackFace(&shortRows));
    EXPECT_FALSE(doviv_TrackFace(&noRows));
    // The refused frames must not have disturbed the running tracker.
    EXPECT_TRUE(doviv_TrackFace(&frame));
}

TEST_F(DovivTrackerTest, TracksFromTwoThreads) {
    std::atomic<int> found{0};
    auto work = [&](int dx) {
        VideoFrame moved = picture.Moved(dx, 0);
        for (int i = 0; i < 20; ++i) {
            ImageDescriptor frame = moved.Descriptor();
            if (doviv_TrackFace(&frame)) ++found;
            DovivTransformation t;
            doviv_GetTransformation(&t);
        }
    };
    // However the threads interleave, the face jumps at most 4 pixels between frames, well within
    // the half face width that following reaches, so all 40 calls should succeed.
    std::thread a(work, 0), b(work, 4);
    a.join();
    b.join();
    EXPECT_EQ(found.load(), 40);
}

TEST(DovivTrackerOrder, CallsOutOfOrderAreHarmless) {
    VideoFrame picture = VideoFrame::LoadPng(testing_support::FacePicturePath());
    ImageDescriptor frame = picture.Descriptor();

    // Before anything: no tracking, a defined empty record.
    EXPECT_FALSE(doviv_StartFaceTracking());
    EXPECT_FALSE(doviv_TrackFace(&frame));
    DovivTransformation t = Transformation();
    EXPECT_FALSE(t.flags & DovivTransformation::kFaceValid);
    EXPECT_EQ(t.pose[3], 0);
    float fx = -1, fy = -1;
    doviv_GetFocalLength(&fx, &fy);
    EXPECT_EQ(fx, 0);

    // Initialised but not started.
    ASSERT_TRUE(doviv_InitializeFaceTracker());
    EXPECT_FALSE(doviv_TrackFace(&frame));

    ASSERT_TRUE(doviv_StartFaceTracking());
    EXPECT_TRUE(doviv_TrackFace(&frame));
    EXPECT_TRUE(doviv_StopFaceTracking());
    EXPECT_TRUE(doviv_StopFaceTracking());
    EXPECT_FALSE(doviv_TrackFace(&frame));
    // Unlike a face lost from view, which stays reported, Stop forgets it.
    EXPECT_FALSE(Transformation().flags & DovivTransformation::kFaceValid);
    EXPECT_TRUE(doviv_DestroyFaceTracker());
    EXPECT_TRUE(doviv_DestroyFaceTracker());
    EXPECT_FALSE(doviv_StartFaceTracking());

    // A second life after Destroy.
    ASSERT_TRUE(doviv_InitializeFaceTracker());
    ASSERT_TRUE(doviv_StartFaceTracking());
    EXPECT_TRUE(doviv_TrackFace(&frame));
}

TEST(DovivTrackerOrder, MissingCascadeFailsInitialize) {
    doviv_SetCascadeFolder("/nonexistent");
    // Cleared so that the code read below can only come from this failure.
    SetLastError(0);
    EXPECT_FALSE(doviv_InitializeFaceTracker());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(doviv_StartFaceTracking());
    // The folder setting outlasts the test, so the default must be put back for whatever runs
    // next.
    doviv_SetCascadeFolder(nullptr);
    EXPECT_TRUE(doviv_InitializeFaceTracker());
}
