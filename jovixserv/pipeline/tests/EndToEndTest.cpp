// End to end, in three processes: dezodu-pipeline (test camera -> transform with the red
// nose on -> jvxDest), dovivcam-grab (the virtual camera "Dezodu" in another program,
// writing frames as PNG files) and this test, which reads the pictures.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "jovixserv/engine/records/DidiLinkBlock.h"
#include "jovixserv/pipeline/tests/PictureChecks.h"
#include "jovixserv/pipeline/tests/ProgramRunner.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "testing/TempDir.h"

namespace {

// A PNG file as a bottom-up frame of blue, green, red bytes with rows of 4-byte multiples.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> bytes;
};

bool LoadBottomUp(const std::filesystem::path& file, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    image.format = PNG_FORMAT_BGR;
    std::vector<std::uint8_t> topDown(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, topDown.data(), 0, nullptr)) return false;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.stride = (picture.width * 3 + 3) & ~3;
    picture.bytes.assign(static_cast<std::size_t>(picture.stride) * picture.height, 0);
    for (int row = 0; row < picture.height; ++row)
        std::memcpy(picture.bytes.data() + static_cast<std::size_t>(picture.height - 1 - row) * picture.stride,
                    topDown.data() + static_cast<std::size_t>(row) * picture.width * 3,
                    static_cast<std::size_t>(picture.width) * 3);
    return true;
}

// The frames that dovivcam-grab writes are the pipeline's: the moving test picture with
// the red nose on the face, and the code strip that reads back as the block sent.
TEST(EndToEnd, VirtualCameraInAnotherProgramGetsTheNoseAndTheStrip) {
    testing_support::TempDir temp;
    {
        pipeline_testing::Program registration(DOVIVCAM_GRAB, {"--register"});
        ASSERT_EQ(registration.Status(), 0) << registration.output;
    }
    pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--fps", "30", "--accessory", DEZODU_RED_NOSE});
    // Grabbing starts once the tracker holds the face.
    ASSERT_TRUE(pipeline.WaitFor("face found")) << pipeline.output;
    const std::filesystem::path out = temp.Path() / "frames";
    {
        pipeline_testing::Program grab(DOVIVCAM_GRAB, {"--count", "12", "--out", out.string(), "--timeout", "60"});
        ASSERT_EQ(grab.Status(), 0) << grab.output;
    }
    kill(pipeline.pid, SIGTERM);
    EXPECT_EQ(pipeline.Status(), 0) << pipeline.output;

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 12u);

    const DidiLinkBlock sent = pipeline_testing::IdleBlockWithAccessories(1);
    CStripDecoder decoder;
    int withNose = 0;
    long long nextFrame = 0;
    for (const auto& file : files) {
        Picture picture;
        ASSERT_TRUE(LoadBottomUp(file, picture)) << file;
        ASSERT_EQ(picture.width, 320) << file;
        ASSERT_EQ(picture.height, 240) << file;
        // Which of the camera's frames this is tells where the face is.
        const REFERENCE_TIME shown =
            pipeline_testing::MatchTestCameraTime(picture.bytes.data(), 320, 240, 333333, nextFrame, 1800);
        ASSERT_GE(shown, 0) << file << ": not a frame the test camera painted";
        nextFrame = shown / 333333 + 1;
        const pipeline_testing::Box face = pipeline_testing::TestCameraFace(320, 240, shown);
        const pipeline_testing::Box around{face.left - 4, face.top - 4, face.right + 4, face.bottom + 4};
        const auto red = pipeline_testing::CountRed(picture.bytes.data(), 320, 240, around);
        EXPECT_EQ(red.outside, 0) << file;
        if (red.inside > 30) ++withNose;
        DidiLinkBlock block{};
        ASSERT_TRUE(decoder.Decode({picture.bytes.data(), 320, 240, picture.stride, StripPixelFormat::Rgb24},
                                   reinterpret_cast<std::uint8_t*>(&block)))
            << file;
        EXPECT_EQ(std::memcmp(&block, &sent, sizeof block), 0) << file;
    }
    EXPECT_GE(withNose, static_cast<int>(files.size()) * 2 / 3);
}

}  // namespace
