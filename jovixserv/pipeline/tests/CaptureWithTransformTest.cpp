// The capture graph with the real transform filter: test camera -> jvxXForm (tracker,
// engine with the red nose on, strip) -> a sink that keeps the frames. The program's
// hand-over filter is replaced by the sink here (CreateDestFilter below).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/tests/CaptureFixture.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/filters/jvxTransform/jvxTransform.h"
#include "jovixserv/pipeline/tests/FrameSink.h"
#include "jovixserv/pipeline/tests/PictureChecks.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"

using namespace std::chrono_literals;
using pipeline_testing::Box;

namespace {
CFrameSink* g_sink = nullptr;
}  // namespace

IBaseFilter* CreateDestFilter() { return testing_support::MakeFilter(&g_sink).Detach(); }

namespace {

class CaptureWithTransformTest : public CaptureFixture {
protected:
    void TearDown() override {
        SetTransformFilterLink(nullptr);
        CaptureFixture::TearDown();
    }
};

// Frames flow through the real transform; on every frame in which the tracker holds the
// face the red nose is drawn inside the face's box of the moving picture, never elsewhere,
// and every frame carries a strip that reads back as the block the link sent.
TEST_F(CaptureWithTransformTest, TestCameraFramesGetTheAccessoryOnTheFaceAndTheStrip) {
    CDidiCommunication link;
    SetTransformFilterLink(&link);
    std::unique_ptr<CCaptureGraph> made;
    ASSERT_EQ(CCaptureGraph::Create(check.get(), window, &made), S_OK);
    CCaptureGraph& graph = *made;
    ASSERT_EQ(graph.AddVideoSource(MonikerOf("Dezodu Test Camera"), nullptr), S_OK);
    // Fast frames, so that the picture moves noticeably over the frames kept.
    ASSERT_EQ(graph.SetFormat(320, 240, 333333, &MEDIASUBTYPE_RGB24), S_OK);
    ASSERT_EQ(graph.BuildPreview(), S_OK);
    ASSERT_NE(g_sink, nullptr);
    AccessoryParams params{};
    ASSERT_GE(Doviv3DengineAddParametrizedAccessory(DEZODU_ACCESSORY_FOLDER "/rednose", &params), 0);
    ASSERT_EQ(graph.Run(), S_OK);
    const bool enough = g_sink->WaitForFrames(60, 60s);
    EXPECT_EQ(graph.Stop(), S_OK);
    Doviv3DengineRemoveAccessory("rednose");
    ASSERT_TRUE(enough);

    const DidiLinkBlock sent = pipeline_testing::IdleBlockWithAccessories(1);
    int withNose = 0, framesSinceFirst = 0, firstIndex = -1, index = 0;
    REFERENCE_TIME firstStart = -1, lastStart = -1;
    CStripDecoder decoder;
    for (const CFrameSink::Frame& frame : g_sink->Frames()) {
        ASSERT_EQ(frame.bytes.size(), 320u * 240u * 3u);
        ASSERT_GE(frame.start, 0);
        const Box face = pipeline_testing::TestCameraFace(320, 240, frame.start);
        // A box a little larger than the face: the nose sits on its lower middle.
        const Box around{face.left - 4, face.top - 4, face.right + 4, face.bottom + 4};
        const auto red = pipeline_testing::CountRed(frame.bytes.data(), 320, 240, around);
        EXPECT_EQ(red.outside, 0) << "frame at " << frame.start;
        if (red.inside > 30) {
            ++withNose;
            if (firstStart < 0) {
                firstStart = frame.start;
                firstIndex = index;
            }
            lastStart = frame.start;
        }
        if (firstStart >= 0) ++framesSinceFirst;
        ++index;
        DidiLinkBlock block{};
        block.text[0] = 'x';
        ASSERT_TRUE(decoder.Decode({frame.bytes.data(), 320, 240, 960, StripPixelFormat::Rgb24},
                                   reinterpret_cast<std::uint8_t*>(&block)))
            << "frame at " << frame.start;
        EXPECT_EQ(std::memcmp(&block, &sent, sizeof block), 0) << "frame at " << frame.start;
    }
    // The tracker finds the face early and then holds it on most frames; the picture
    // moved between them.
    ASSERT_GE(firstIndex, 0);
    EXPECT_LT(firstIndex, 30);
    EXPECT_GE(withNose * 3, framesSinceFirst * 2);
    EXPECT_GE(lastStart - firstStart, 25 * 333333LL);
    // Without the accessory the test camera's picture has no such red.
    platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true);
    std::vector<BYTE> plain(320 * 240 * 3);
    painter.Paint(plain.data(), 320, 240, 960, firstStart);
    const auto red = pipeline_testing::CountRed(plain.data(), 320, 240, Box{});
    EXPECT_EQ(red.inside + red.outside, 0);
}

}  // namespace
