/*
 * Drives CFaceTracker with a face picture through finding, following, losing, worker search,
 * stopping and restarting. Each test gets a freshly started tracker from SetUp; Process flips the
 * picture, feeds it in and returns the found count, and Transformation then reads the pose, so it
 * belongs after a Process call. Two tests also call doviv_TrackFace directly, to show that the
 * library's tracker ended together with the CFaceTracker.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/engine/tracker/FaceTracker.h"
#include "outside/dovivtracker/DovivTracker.h"
#include "testing/FacePicture.h"
#include "platform/com/ComPtr.h"

using testing_support::VideoFrame;

namespace {

constexpr float kFaceCentreX = 139, kFaceCentreY = 53;  // in the top-down fixture

class FaceTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Frames arrive bottom-up, as a camera's RGB24 samples do.
        topDown = VideoFrame::LoadPng(testing_support::FacePicturePath());
        ASSERT_EQ(CreateInstance(&tracker), S_OK);
        ASSERT_EQ(tracker->Start(), S_OK);
    }

    int Process(const VideoFrame& picture) {
        // The flipped picture stays a named local because the descriptor's data must remain valid
        // during ProcessFrame.
        VideoFrame bottomUp = picture.Flipped();
        ImageDescriptor frame = bottomUp.Descriptor();
        int found = 0;
        EXPECT_EQ(tracker->ProcessFrame(&frame, &found), S_OK);
        return found;
    }

    DovivTransformation Transformation() {
        FaceData face;
        // Zeroed first, so a field that GetTransformation leaves alone reads as 0 and not as stack
        // garbage.
        std::memset(&face, 0, sizeof face);
        EXPECT_EQ(tracker->GetTransformation(&face), S_OK);
        DovivTransformation t;
        std::memcpy(&t, face.transformation, sizeof t);
        // 0.866 * 320 is about 277.1, so every test that reads a pose also checks the focal
        // length.
        EXPECT_NEAR(face.focalLength[0], 0.866f * 320, 0.5f);
        return t;
    }

    VideoFrame topDown{1, 1};
    CComPtr<CFaceTracker> tracker;
};

}  // namespace

TEST_F(FaceTrackerTest, FindsTheFaceInABottomUpFrame) {
    EXPECT_EQ(Process(topDown), 1);
    EXPECT_EQ(tracker->Mode(), CFaceTracker::kModeTracking);
    const DovivTransformation t = Transformation();
    EXPECT_TRUE(t.flags & DovivTransformation::kFaceValid);
    EXPECT_NEAR(t.pose[3], kFaceCentreX, 6);
    EXPECT_NEAR(t.pose[7], kFaceCentreY, 6);  // top-down: the face is near the top
}

TEST_F(FaceTrackerTest, FollowsTheMovingPicture) {
    for (int i = 0; i <= 20; ++i) {
        // ASSERT ends the test at the first lost frame, since the following ones would go to the
        // worker. At i = 20 the shift is (40, 60) and the expected centre (179, 113).
        ASSERT_EQ(Process(topDown.Moved(2 * i, 3 * i)), 1) << i;
        const DovivTransformation t = Transformation();
        EXPECT_NEAR(t.pose[3], kFaceCentreX + 2 * i, 8) << i;
        EXPECT_NEAR(t.pose[7], kFaceCentreY + 3 * i, 8) << i;
    }
}

TEST_F(FaceTrackerTest, WorkerFindsALostFaceWhileFramesFlow) {
    ASSERT_EQ(Process(topDown), 1);
    const VideoFrame grey = topDown.Moved(1000, 0);
    EXPECT_EQ(Process(grey), 0);
    EXPECT_EQ(tracker->Mode(), CFaceTracker::kModeLost);

    // While lost, frames only go to the worker and report no face; the worker finds the
    // face on one of them and the frames after it are tracked again.
    const VideoFrame moved = topDown.Moved(-40, 30);
    EXPECT_EQ(Process(moved), 0);  // handed to the worker
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The same picture is fed until the worker has found the face; the deadline turns an endless
    // search into a failed assertion below.
    while (Process(moved) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(tracker->Mode(), CFaceTracker::kModeTracking);
    EXPECT_EQ(Process(moved), 1);
    EXPECT_NEAR(Transformation().pose[3], kFaceCentreX - 40, 6);
}

TEST_F(FaceTrackerTest, StopEndsTheWorkerAndTheLibrarysTracker) {
    ASSERT_EQ(Process(topDown), 1);
    // Keep the worker busy with re-acquisition while stopping.
    EXPECT_EQ(Process(topDown.Moved(1000, 0)), 0);
    // The results are ignored, as it depends on timing whether the worker has already found the
    // face.
    for (int i = 0; i < 5; ++i) Process(topDown.Moved(-40, 30));
    EXPECT_EQ(tracker->Stop(), S_OK);
    // A second Stop must succeed as well.
    EXPECT_EQ(tracker->Stop(), S_OK);

    // The library's tracker is gone: nothing tracks any more.
    VideoFrame frame = topDown;
    ImageDescriptor descriptor = frame.Descriptor();
    EXPECT_FALSE(doviv_TrackFace(&descriptor));
    // A new start works again.
    ASSERT_EQ(tracker->Start(), S_OK);
    EXPECT_EQ(Process(topDown), 1);
}

TEST_F(FaceTrackerTest, ReleasingARunningTrackerStopsIt) {
    // A faceless first frame leaves the search to the worker, so the release below can meet it at
    // work.
    EXPECT_EQ(Process(topDown.Moved(1000, 0)), 0);
    for (int i = 0; i < 3; ++i) Process(topDown);
    tracker.Release();
    VideoFrame frame = topDown;
    ImageDescriptor descriptor = frame.Descriptor();
    EXPECT_FALSE(doviv_TrackFace(&descriptor));
}

TEST_F(FaceTrackerTest, RefusesMissingArguments) {
    VideoFrame frame = topDown;
    ImageDescriptor descriptor = frame.Descriptor();
    // Still 7 at the end shows that refused calls leave the output untouched.
    int found = 7;
    EXPECT_EQ(tracker->ProcessFrame(nullptr, &found), E_POINTER);
    EXPECT_EQ(tracker->ProcessFrame(&descriptor, nullptr), E_POINTER);
    ImageDescriptor noData = descriptor;
    noData.data = nullptr;
    EXPECT_EQ(tracker->ProcessFrame(&noData, &found), E_POINTER);
    EXPECT_EQ(found, 7);
    EXPECT_EQ(tracker->GetTransformation(nullptr), E_POINTER);
}
