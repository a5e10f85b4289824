// The face tracker on the test camera's own frames (bottom-up, the picture scaled without
// smoothing onto a graded background), at the sizes the camera offers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/engine/tracker/FaceTracker.h"
#include "outside/dovivtracker/DovivTransformation.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"

namespace {

// Where the cascade finds the face in the built-in 320 x 240 picture.
constexpr double kFaceX = 109, kFaceY = 23, kFaceSize = 60, kPictureWidth = 320, kPictureHeight = 240;

struct CameraCase {
    int width, height;
    double scale;
};

std::ostream& operator<<(std::ostream& out, const CameraCase& c) {
    return out << c.width << "x" << c.height << " at scale " << c.scale;
}

class TestCameraFaceTest : public ::testing::TestWithParam<CameraCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateInstance(&tracker), S_OK);
        ASSERT_EQ(tracker->Start(), S_OK);
    }

    // Paints the frame at `time`, tracks it; 1 when the face is in it.
    int Process(platform::TestCameraPainter& painter, REFERENCE_TIME time) {
        const CameraCase c = GetParam();
        const int stride = c.width * 3;
        std::vector<BYTE> pixels(static_cast<std::size_t>(stride) * c.height);
        painter.Paint(pixels.data(), c.width, c.height, stride, time);
        ImageDescriptor frame{pixels.data(), c.width, c.height, stride, MEDIASUBTYPE_RGB24};
        int found = 0;
        EXPECT_EQ(tracker->ProcessFrame(&frame, &found), S_OK);
        return found;
    }

    DovivTransformation Transformation() {
        FaceData face;
        std::memset(&face, 0, sizeof face);
        EXPECT_EQ(tracker->GetTransformation(&face), S_OK);
        DovivTransformation t;
        std::memcpy(&t, face.transformation, sizeof t);
        return t;
    }

    // The reported face lies on the painted one.
    void ExpectOnThePaintedFace(const platform::TestCameraPainter& painter, REFERENCE_TIME time,
                                const char* when) {
        const CameraCase c = GetParam();
        int left, top, drawnWidth, drawnHeight;
        painter.Placement(c.width, c.height, time, left, top, drawnWidth, drawnHeight);
        const double size = kFaceSize * drawnWidth / kPictureWidth;
        const double centreX = left + (kFaceX + kFaceSize / 2) * drawnWidth / kPictureWidth;
        const double centreY = top + (kFaceY + kFaceSize / 2) * drawnHeight / kPictureHeight;
        const DovivTransformation t = Transformation();
        ASSERT_TRUE(t.flags & DovivTransformation::kFaceValid) << when;
        EXPECT_NEAR(t.faceRect[0] + t.faceRect[2] / 2, centreX, 0.15 * size) << when;
        EXPECT_NEAR(t.faceRect[1] + t.faceRect[3] / 2, centreY, 0.15 * size) << when;
        EXPECT_NEAR(t.faceRect[2], size, 0.25 * size) << when;
        EXPECT_EQ(t.frameWidth, c.width);
    }

    CComPtr<CFaceTracker> tracker;
};

// The moving picture shrinks to 0.15 below its scale, so only scales whose smallest face
// stays above the detector's smallest size.
class TestCameraMovingFaceTest : public TestCameraFaceTest {};
// The program's default camera: once the face is found it is held in every frame.
class TestCameraEveryFrameTest : public TestCameraFaceTest {};

}  // namespace

// With "Motion" off the picture stands still: the first frames must find the face, and
// the frames after them keep holding it.
TEST_P(TestCameraFaceTest, FindsAndHoldsTheStillFace) {
    platform::TestCameraPainter painter(platform::BuiltInFacePicture(), false, GetParam().scale);
    constexpr REFERENCE_TIME kFrame = 333333;
    int frame = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (; frame < 3; ++frame) {
        if (Process(painter, frame * kFrame) == 1) break;
        // A frame missed on the streaming thread goes to the worker; give it time to look.
        while (tracker->Mode() != CFaceTracker::kModeTracking && std::chrono::steady_clock::now() < deadline &&
               Process(painter, frame * kFrame) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (tracker->Mode() == CFaceTracker::kModeTracking && Process(painter, frame * kFrame) == 1) break;
    }
    ASSERT_LT(frame, 3) << "no face found";
    ExpectOnThePaintedFace(painter, 0, "found");
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(Process(painter, (frame + i) * kFrame), 1) << "lost at frame " << i;
    ExpectOnThePaintedFace(painter, 0, "held");
}

// With "Motion" on the picture drifts and grows and shrinks around the scale: the face is
// held on (nearly) every frame and the pose follows it.
TEST_P(TestCameraMovingFaceTest, FollowsTheMovingFace) {
    platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true, GetParam().scale);
    constexpr REFERENCE_TIME kFrame = 333333;
    ASSERT_EQ(Process(painter, 0), 1);
    int found = 0, frames = 0;
    for (REFERENCE_TIME time = kFrame; time < 8 * UNITS; time += kFrame, ++frames) {
        if (Process(painter, time) != 1) continue;
        ++found;
        ExpectOnThePaintedFace(painter, time, "moving");
    }
    EXPECT_GE(found, frames * 9 / 10);
}

// 1,200 frames of the camera at 30 and at 15 frames a second: no frame without the face (a
// frame missed would also hand the following ones to the worker's search).
TEST_P(TestCameraEveryFrameTest, HoldsTheMovingFaceInEveryFrame) {
    for (const REFERENCE_TIME frameTime : {REFERENCE_TIME{333333}, REFERENCE_TIME{666666}}) {
        SCOPED_TRACE(frameTime == 333333 ? "30 fps" : "15 fps");
        platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true, GetParam().scale);
        ASSERT_EQ(Process(painter, 0), 1);
        int lost = 0;
        for (int frame = 1; frame <= 1200; ++frame)
            if (Process(painter, frame * frameTime) != 1) ++lost;
        EXPECT_EQ(lost, 0);
        // A new start for the next rate.
        ASSERT_EQ(tracker->Stop(), S_OK);
        ASSERT_EQ(tracker->Start(), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Default, TestCameraEveryFrameTest, ::testing::Values(CameraCase{320, 240, 0.7}));
INSTANTIATE_TEST_SUITE_P(Sizes, TestCameraFaceTest,
                         ::testing::Values(CameraCase{320, 240, 0.5}, CameraCase{320, 240, 0.7},
                                           CameraCase{320, 240, 1.0}, CameraCase{640, 480, 0.7}));
INSTANTIATE_TEST_SUITE_P(Sizes, TestCameraMovingFaceTest,
                         ::testing::Values(CameraCase{320, 240, 0.7}, CameraCase{320, 240, 1.0},
                                           CameraCase{640, 480, 0.7}));
