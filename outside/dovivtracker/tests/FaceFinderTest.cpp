#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "outside/dovivtracker/FaceFinder.h"
#include "testing/FacePicture.h"

using dovivtracker::CFaceFinder;
using dovivtracker::FaceBox;
using testing_support::VideoFrame;

namespace {

struct Step {
    int dx, dy;
};

// A camera panning over the picture: still, then 3 pixels a frame right and 2 down, still
// again, back left, and still at the end.
std::vector<Step> PanningPath() {
    std::vector<Step> path;
    for (int i = 0; i < 8; ++i) path.push_back({0, 0});
    for (int i = 1; i <= 15; ++i) path.push_back({3 * i, 2 * i});
    for (int i = 0; i < 8; ++i) path.push_back({45, 30});
    for (int i = 14; i >= -15; --i) path.push_back({3 * i, 30});
    for (int i = 0; i < 8; ++i) path.push_back({-45, 30});
    return path;
}

class FaceFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        picture = VideoFrame::LoadPng(testing_support::FacePicturePath());
        ASSERT_TRUE(tracker.Load(DOVIVTRACKER_CASCADE_FILE));
        ASSERT_TRUE(detector.Load(DOVIVTRACKER_CASCADE_FILE));
        detector.SetRedetectAfter(0);  // the cascade on every frame
    }

    VideoFrame picture{1, 1};
    CFaceFinder tracker, detector;
};

}  // namespace

TEST_F(FaceFinderTest, FollowedFaceStaysOnTheDetectorsBox) {
    int followed = 0;
    for (const Step& step : PanningPath()) {
        VideoFrame frame = picture.Moved(step.dx, step.dy);
        ASSERT_TRUE(tracker.Track(frame.Data(), frame.Width(), frame.Height(), frame.Stride()))
            << "lost at " << step.dx << "," << step.dy;
        if (!tracker.LastWasDetected()) ++followed;
        ASSERT_TRUE(detector.Track(frame.Data(), frame.Width(), frame.Height(), frame.Stride()))
            << step.dx << "," << step.dy;
        ASSERT_FALSE(detector.Measured() == std::nullopt);
        const FaceBox got = *tracker.Measured(), expected = *detector.Measured();
        EXPECT_NEAR(got.CentreX(), expected.CentreX(), 3) << step.dx << "," << step.dy;
        EXPECT_NEAR(got.CentreY(), expected.CentreY(), 3) << step.dx << "," << step.dy;
        EXPECT_NEAR(got.width, expected.width, 0.1f * expected.width) << step.dx << "," << step.dy;
        // What the accessories are drawn on, smoothed, stays as close.
        const DovivTransformation t = tracker.Transformation(), d = detector.Transformation();
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.faceRect[i], d.faceRect[i], 3) << step.dx << "," << step.dy;
    }
    // Most frames were followed, not searched by the cascade.
    EXPECT_GT(followed, static_cast<int>(PanningPath().size()) / 2);
}

TEST_F(FaceFinderTest, FaceLeavingThePictureIsLostNotFollowed) {
    VideoFrame face = picture;
    ASSERT_TRUE(tracker.Track(face.Data(), face.Width(), face.Height(), face.Stride()));
    // Grey where the face was: neither following nor the cascade may find it there.
    VideoFrame gone = picture.Moved(1000, 0);
    EXPECT_FALSE(tracker.Track(gone.Data(), gone.Width(), gone.Height(), gone.Stride()));
    EXPECT_FALSE(tracker.Measured());
}
