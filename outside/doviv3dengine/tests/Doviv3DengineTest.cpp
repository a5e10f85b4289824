/*
 * Drives the engine through its C calls and checks the pixels it draws. The fixture tracks the
 * face in a test picture, and that pose tells both the engine where to draw and the tests where to
 * look. A test writes a small accessory folder, adds it, renders `input` into `output` and
 * compares the two, so what was drawn and what was left alone can both be checked. Frames are
 * stored bottom-up but the tracker reads them top-down, so positions are top-down and the pixel
 * helpers flip the row. Other tests cover the refusals and their messages, random link and mouse
 * data, and calls from a second thread.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "outside/dovivtracker/DovivTracker.h"
#include "testing/FacePicture.h"
#include "testing/TempDir.h"

using testing_support::VideoFrame;

namespace {

// Writes a PNG of one opaque colour.
void WritePng(const std::filesystem::path& file, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    png_image image;
    // libpng's simplified calls need the structure zeroed and its version set before anything
    // else; they refuse it otherwise.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng take rows as tightly packed. ASSERT_TRUE leaves only this
    // helper, so after a failed write the calling test runs on without the picture.
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr));
}

// `topDown` and `input` hold one picture in the two row orders. `face` is what the engine is
// given, while `pose` is a typed copy of its transformation, from which tests work out where a
// pixel should change.
class Doviv3DengineTest : public ::testing::Test {
protected:
    void SetUp() override {
        topDown = VideoFrame::LoadPng(testing_support::FacePicturePath());
        input = topDown.Flipped();  // frames are bottom-up
        output = VideoFrame(input.Width(), input.Height());
        // The face as the tracker reports it.
        ASSERT_TRUE(doviv_InitializeFaceTracker());
        // The tracker is shared by the whole process and initialising it again does nothing, so it
        // is this start, which resets the finder, that separates one test from the next.
        ASSERT_TRUE(doviv_StartFaceTracking());
        ImageDescriptor frame = topDown.Descriptor();
        // Tracked on the top-down picture, so the pose is in top-down rows, unlike `input`.
        ASSERT_TRUE(doviv_TrackFace(&frame));
        std::memset(&face, 0, sizeof face);
        doviv_GetTransformation(face.transformation);
        doviv_GetFocalLength(&face.focalLength[0], &face.focalLength[1]);
        face.flags = FaceData::kFlagsFaceFound;
        // A copy, not a view: when a test later puts a new transformation in `face`, `pose` still
        // tells where the face was at first.
        std::memcpy(&pose, face.transformation, sizeof pose);
        params = AccessoryParams{};
        params.flags = AccessoryParams::kFlagsStarted;
    }
    void TearDown() override { Doviv3DengineClose(); }

    // Writes the description only; a test adds the pictures afterwards, before it adds the
    // accessory. The folder's name is the name that Animate and Remove take. The temporary stream
    // closes at the end of its statement, so the file is complete on return.
    std::filesystem::path MakeAccessory(const std::string& name, const std::string& description) {
        const std::filesystem::path folder = temp.Path() / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "accessory.txt") << description;
        return folder;
    }

    int Render(std::uint8_t* link = nullptr, LinkMouseState* mouse = nullptr) {
        ImageDescriptor in = input.Descriptor(), out = output.Descriptor();
        // Starts as a value other than 0, so the check below also proves that the call wrote the
        // result.
        int result = 5;
        const int rc = Doviv3DengineRender(&in, &out, &face, link, mouse, &result);
        EXPECT_EQ(result, 0);
        return rc;
    }

    // A pixel of the output at top-down (x, y): blue, green, red.
    const std::uint8_t* Out(int x, int y) { return output.Pixel(x, output.Height() - 1 - y); }
    // The same spot in the camera's picture, to compare with Out. In a frame of 240 rows, top-down
    // row 0 is stored row 239.
    const std::uint8_t* In(int x, int y) { return input.Pixel(x, input.Height() - 1 - y); }

    testing_support::TempDir temp;
    VideoFrame topDown{1, 1}, input{1, 1}, output{1, 1};
    FaceData face;
    DovivTransformation pose;
    AccessoryParams params;
};

}  // namespace

TEST_F(Doviv3DengineTest, DrawsAnAccessoryWhereTheFaceIs) {
    ImageDescriptor init = input.Descriptor();
    // Init gets the picture's size without any pixels. Only this test calls Init; the others add
    // and render without it.
    init.data = nullptr;
    FaceData initFace{};
    initFace.flags = FaceData::kFlagsInit;
    ASSERT_EQ(Doviv3DengineInit(&init, 0, &initFace), 0);

    WritePng(temp.Path() / "nosered.png", 8, 8, 255, 0, 0);
    const auto folder = MakeAccessory("rednose", "# a red nose\nlayer image=nosered.png anchor=nose width=0.2\n");
    ASSERT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), -2);  // the PNG is not in its folder
    std::filesystem::rename(temp.Path() / "nosered.png", folder / "nosered.png");
    // The same call on the same folder now succeeds, so the refusal above left nothing behind that
    // blocks a second try.
    ASSERT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), 0);
    ASSERT_EQ(Render(), 0);

    // pose[3] and pose[7] serve as a point on the face in pixels and pose[0] as its size. The nose
    // is looked for 0.08 of that size below the point: with size 100 at row 120, that is row 128.
    const int noseX = static_cast<int>(pose.pose[3]);
    const int noseY = static_cast<int>(pose.pose[7] + 0.08f * pose.pose[0]);
    const std::uint8_t* nose = Out(noseX, noseY);
    EXPECT_EQ(nose[2], 255);  // red
    EXPECT_EQ(nose[1], 0);
    EXPECT_EQ(nose[0], 0);
    // Only the nose: the forehead and the corners are the camera's picture.
    for (auto [x, y] : {std::pair{noseX, static_cast<int>(pose.faceRect[1])}, std::pair{0, 0}, std::pair{319, 239}})
        EXPECT_EQ(std::memcmp(Out(x, y), In(x, y), 3), 0) << x << "," << y;

    // The accessory follows the face when it moves.
    VideoFrame movedTopDown = topDown.Moved(40, 20);
    ImageDescriptor moved = movedTopDown.Descriptor();
    // Five frames here and the asserted one below show the same moved picture, so a tracker that
    // follows gradually has time to arrive before the pose is read.
    for (int i = 0; i < 5; ++i) doviv_TrackFace(&moved);
    ASSERT_TRUE(doviv_TrackFace(&moved));
    doviv_GetTransformation(face.transformation);
    // The camera's picture must move together with the pose, or the comparison at the old nose
    // would be against the wrong pixels.
    input = movedTopDown.Flipped();
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(Out(noseX + 40, noseY + 20)[2], 255);
    // The old spot shows the camera again: a render starts from the input, not from what the last
    // one drew.
    EXPECT_EQ(std::memcmp(Out(noseX, noseY), In(noseX, noseY), 3), 0);

    EXPECT_EQ(Doviv3DengineRemoveAccessory("rednose"), 0);
    // The first removal took it off, so the name is no longer on, which is answered with -3.
    EXPECT_EQ(Doviv3DengineRemoveAccessory("rednose"), -3);
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(output.Bytes(), input.Bytes());
}

TEST_F(Doviv3DengineTest, WithoutTheFaceFlagTheOutputIsTheInput) {
    WritePng(temp.Path() / "hat.png", 16, 8, 0, 0, 255);
    // The folder must exist before the picture can be moved into it, so it starts with an empty
    // description, which the stream below truncates and replaces.
    const auto folder = MakeAccessory("hat", "");
    std::filesystem::rename(temp.Path() / "hat.png", folder / "hat.png");
    std::ofstream(folder / "accessory.txt") << "layer image=hat.png anchor=forehead width=1.2 dy=-0.1\n";
    ASSERT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), 0);
    // The transformation still holds a good pose; only the flag changes, so only the flag can be
    // what stops the drawing.
    face.flags = FaceData::kFlagsInit;
    // Filled with a pattern first, so a render that wrote nothing, or only part of the picture,
    // could not pass as equal.
    std::memset(output.Data(), 0x5A, output.Bytes().size());
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(output.Bytes(), input.Bytes());  // the whole picture is written
    face.flags = FaceData::kFlagsFaceFound;
    ASSERT_EQ(Render(), 0);
    // With the flag back and the pose untouched the hat shows, so the equality above was not due
    // to an accessory that never draws.
    EXPECT_NE(output.Bytes(), input.Bytes());
}

TEST_F(Doviv3DengineTest, AnimationPlaysItsFramesOnce) {
    // At the slowest rate the one extra frame shows for two seconds: a loaded machine still renders in time.
    const auto folder = MakeAccessory("blink", "layer image=still.png frames=f1.png anchor=nose width=0.2 fps=0.5\n");
    WritePng(folder / "still.png", 8, 8, 255, 0, 0);
    WritePng(folder / "f1.png", 8, 8, 0, 255, 0);
    ASSERT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), 0);
    const int x = static_cast<int>(pose.pose[3]), y = static_cast<int>(pose.pose[7] + 0.08f * pose.pose[0]);
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(Out(x, y)[2], 255);
    EXPECT_EQ(Doviv3DengineAnimateAccessory("blink"), 0);
    EXPECT_EQ(Doviv3DengineAnimateAccessory("nothing"), -3);
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(Out(x, y)[1], 255);  // green while it plays
    // Back to the still picture once the animation has played.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls instead of sleeping for a fixed time. The limit of 20 seconds is ten times the
    // animation's length; if it runs out, the loop ends and the checks below fail, so the test
    // cannot hang.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(Render(), 0);
    } while (Out(x, y)[2] != 255 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(Out(x, y)[2], 255);
    EXPECT_EQ(Out(x, y)[1], 0);
}

TEST_F(Doviv3DengineTest, RefusesBadAccessoryFolders) {
    // This is a real, readable PNG, and "../outside.png" leads to it from the case's folder. The
    // "parent" case must therefore be refused for the name itself, not for a missing file.
    WritePng(temp.Path() / "outside.png", 4, 4, 1, 2, 3);
    struct Case { const char* name; const char* text; };
    const Case cases[] = {
        {"parent", "layer image=../outside.png\n"},
        {"absolute", "layer image=/etc/passwd\n"},
        {"anchor", "layer image=a.png anchor=elbow\n"},
        {"width", "layer image=a.png width=nan\n"},
        {"keyword", "sprite image=a.png\n"},
        {"empty", "# nothing\n"},
        {"missing", "layer image=none.png\n"},
    };
    for (const Case& c : cases) {
        const auto folder = MakeAccessory(c.name, c.text);
        // Each folder gets a good a.png, so the anchor, width and keyword cases can fail only on
        // their description.
        WritePng(folder / "a.png", 4, 4, 1, 2, 3);
        EXPECT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), -2) << c.name;
    }
    EXPECT_EQ(Doviv3DengineAddParametrizedAccessory((temp.Path() / "nofolder").c_str(), &params), -2);
    // For null arguments only a negative answer is required; which one is left open.
    EXPECT_LT(Doviv3DengineAddParametrizedAccessory(nullptr, &params), 0);
    EXPECT_LT(Doviv3DengineAnimateAccessory(nullptr), 0);
}

// A refused folder's reason names the file, the line and the key at fault; the answer
// stays -2, and a later success clears the reason.
TEST_F(Doviv3DengineTest, RefusalsSayWhereAndWhat) {
    struct Case {
        const char* name;
        const char* text;     // accessory.txt; nullptr: none
        const char* picture;  // what a.png holds: "png" a picture, "garbage", "truncated", "huge"; "" none
        const char* message;  // ending in '(': the start of the message, libpng's words follow
    };
    const Case cases[] = {
        {"typo", "# a spot\nlayer image=a.png colr=red\n", "png", "accessory.txt line 2: unknown key \"colr\""},
        {"width", "layer image=a.png width=big\n", "png",
         "accessory.txt line 1: bad value \"big\" for width (a number from 0.01 to 10)"},
        {"range", "layer image=a.png\n\nlayer image=a.png fps=100\n", "png",
         "accessory.txt line 3: bad value \"100\" for fps (a number from 0.5 to 60)"},
        {"anchor", "layer image=a.png anchor=elbow\n", "png",
         "accessory.txt line 1: bad value \"elbow\" for anchor (eyes, lefteye, righteye, forehead, nose, mouth or chin)"},
        {"keyword", "sprite image=a.png\n", "png", "accessory.txt line 1: unknown statement \"sprite\" (expected \"layer\")"},
        {"no equals", "layer image=a.png wide\n", "png", "accessory.txt line 1: expected key=value, found \"wide\""},
        {"parent", "layer image=../a.png\n", "png",
         "accessory.txt line 1: bad value \"../a.png\" for image (a file name of letters, digits, '.', '_' and '-', "
         "not starting with '.')"},
        {"no image", "layer anchor=nose\n", "png", "accessory.txt line 1: the layer has no image (image=FILE.png)"},
        {"missing picture", "layer image=hat.png\n", "png",
         "accessory.txt line 1: picture \"hat.png\" is missing from the folder"},
        {"missing frame", "layer image=a.png frames=a.png,b2.png\n", "png",
         "accessory.txt line 1: picture \"b2.png\" is missing from the folder"},
        {"garbage PNG", "layer image=a.png\n", "garbage",
         "accessory.txt line 1: picture \"a.png\" is not a readable PNG (Not a PNG file)"},
        {"truncated PNG", "layer image=a.png\n", "truncated",
         "accessory.txt line 1: picture \"a.png\" is not a readable PNG ("},
        {"huge PNG", "layer image=a.png\n", "huge",
         "accessory.txt line 1: picture \"a.png\" is 1025 x 2 pixels; at most 1024 on a side"},
        {"no description", nullptr, "png", "accessory.txt: missing from the folder"},
        {"empty", "# nothing yet\n", "png", "accessory.txt: no layer"},
        {"control bytes", "layer image=a.png \x1b[2J=1\n", "png", "accessory.txt line 1: unknown key \"\\x1b[2J\""},
    };
    for (const Case& c : cases) {
        const std::filesystem::path folder = temp.Path() / c.name;
        std::filesystem::create_directories(folder);
        if (c.text != nullptr) std::ofstream(folder / "accessory.txt") << c.text;
        const std::string picture = c.picture;
        if (picture == "png" || picture == "truncated") WritePng(folder / "a.png", 40, 40, 1, 2, 3);
        // One pixel over the limit of 1024 on one side, which tests the boundary itself; the
        // height of 2 keeps the file small.
        if (picture == "huge") WritePng(folder / "a.png", 1025, 2, 1, 2, 3);
        if (picture == "garbage") std::ofstream(folder / "a.png") << "GIF89a, not a PNG at all";
        // Sixty bytes keep the 8-byte signature and the 25-byte header chunk, so the file still
        // starts as a PNG and fails later, in libpng's own words. That is why this case gives only
        // the start of its message.
        if (picture == "truncated") std::filesystem::resize_file(folder / "a.png", 60);
        EXPECT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), -2) << c.name;
        const std::string message = Doviv3DengineGetLastError();
        // Compares just the expected length, which suits the open-ended messages; the others are
        // compared whole below, or extra words at the end would go unnoticed.
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message) << c.name;
        if (c.message[std::strlen(c.message) - 1] != '(') {
            EXPECT_EQ(message, c.message) << c.name;
        }
    }
    EXPECT_EQ(Doviv3DengineAddParametrizedAccessory((temp.Path() / "nofolder").c_str(), &params), -2);
    EXPECT_EQ(std::string(Doviv3DengineGetLastError()), "accessory.txt: missing (there is no such folder)");

    // Another thread's calls keep their own reason.
    std::thread other([&] {
        EXPECT_EQ(Doviv3DengineRemoveAccessory("nothing"), -3);
        EXPECT_EQ(std::string(Doviv3DengineGetLastError()), "no accessory \"nothing\" is on");
    });
    other.join();
    // Read after the join, so the other thread's failure has certainly happened and still has not
    // replaced this thread's reason.
    EXPECT_EQ(std::string(Doviv3DengineGetLastError()), "accessory.txt: missing (there is no such folder)");

    const auto good = MakeAccessory("good", "layer image=g.png\n");
    WritePng(good / "g.png", 4, 4, 1, 2, 3);
    ASSERT_EQ(Doviv3DengineAddParametrizedAccessory(good.c_str(), &params), 0);
    EXPECT_STREQ(Doviv3DengineGetLastError(), "");
}

TEST_F(Doviv3DengineTest, PeerBytesAndMouseAreUntrusted) {
    const auto folder = MakeAccessory("dot", "layer image=d.png anchor=chin width=0.1\n");
    WritePng(folder / "d.png", 2, 2, 9, 9, 9);
    ASSERT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), 0);
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    std::uint8_t link[DOVIV3DENGINE_LINK_BYTES];
    // Odd rounds put fresh random values in the transformation and the even round after each keeps
    // them, so only round 0 renders with the tracked pose.
    for (int round = 0; round < 200; ++round) {
        for (std::uint8_t& b : link) b = static_cast<std::uint8_t>(random());
        // The first pair takes the full range of int. The second runs from -40 to 359 and from -30
        // to 269, so it falls both inside and just outside a 320 x 240 picture.
        LinkMouseState mouse{static_cast<int>(random()), static_cast<int>(random()), LinkMouseState::kEventButtonDown,
                             static_cast<int>(random() % 400) - 40, static_cast<int>(random() % 300) - 30,
                             LinkMouseState::kEventButtonDown};
        // A transformation of random bytes must not draw out of the frame either.
        if (round % 2) std::generate(std::begin(face.transformation), std::end(face.transformation), [&] { return random(); });
        ASSERT_EQ(Render(link, &mouse), 0);
        // What goes to the peer is this engine's own data.
        EXPECT_EQ(link[0], 'D');
        // The link bytes go both ways: random on the way in, overwritten on the way out. Byte 3 is
        // LinkData's accessory count, and "dot" is the one accessory on.
        EXPECT_EQ(link[3], 1);
    }
}

TEST_F(Doviv3DengineTest, AccessoryCallsWhileRendering) {
    const auto folder = MakeAccessory("spot", "layer image=s.png anchor=eyes width=0.8\n");
    WritePng(folder / "s.png", 32, 16, 0, 0, 255);
    // Written by one thread and read by the other, so it must be atomic; with a plain bool the
    // render loop might never see the change.
    std::atomic<bool> done{false};
    // Each round takes the accessory through its whole life, so frames can fall before, between
    // and after the calls. Whatever the moment, a render must answer 0.
    std::thread ui([&] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), 0);
            Doviv3DengineAnimateAccessory("spot");
            Doviv3DengineRemoveAccessory("spot");
        }
        // Set after the last removal, so rendering goes on through all 100 rounds.
        done = true;
    });
    while (!done) ASSERT_EQ(Render(), 0);
    ui.join();
}
