// The frame pipeline without windows: errors told in words, frames handed over with the
// accessory and the strip, and the program stopped by its signals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "jovixserv/pipeline/FramePipeline.h"
#include "jovixserv/pipeline/tests/HandOverReader.h"
#include "jovixserv/pipeline/tests/PictureChecks.h"
#include "jovixserv/pipeline/tests/ProgramRunner.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "platform/dshow/CaptureStream.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/VideoInputDevices.h"
#include "platform/dshow/tests/TestFilters.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kRedNose = DEZODU_ACCESSORY_FOLDER "/rednose";

// A request that is expected to start; the tests change single fields of it, so a failure can be
// put down to that change.
CFramePipeline::Options TestOptions() {
    CFramePipeline::Options options;
    options.accessory = kRedNose;
    options.framesPerSecond = 30;
    return options;
}

// Each wrong request fails with words that name the fault, leaves nothing running, and a
// right request afterwards starts.
TEST(FramePipeline, WrongRequestsFailWithTheirReason) {
    testing_support::TempDir temp;
    std::ofstream(temp.Path() / "accessory.txt") << "layer image=missing.png\n";
    // The change is applied to fresh options in each round, so no fault carries over into the next
    // case.
    struct Case {
        const char* name;
        std::function<void(CFramePipeline::Options&)> change;
        const char* words;
    };
    const Case cases[] = {
        {"camera", [](auto& o) { o.camera = "No Such Camera"; },
         "no camera named \"No Such Camera\"; cameras: \"Dezodu Test Camera\""},
        {"missing folder", [&](auto& o) { o.accessory = (temp.Path() / "none").string(); }, "no accessory folder"},
        {"not an accessory", [&](auto& o) { o.accessory = temp.Path().string(); },
         "\": accessory.txt line 1: picture \"missing.png\" is missing from the folder"},
        {"size", [](auto& o) { o.width = 1; }, "frame size"},
        {"rate", [](auto& o) { o.framesPerSecond = 0; }, "frame rate"},
    };
    // One object serves all cases and the good request after them, which shows that a failed Start
    // leaves nothing behind that would block the next.
    CFramePipeline pipeline;
    for (const Case& c : cases) {
        CFramePipeline::Options options = TestOptions();
        c.change(options);
        std::string error;
        EXPECT_TRUE(FAILED(pipeline.Start(options, error))) << c.name;
        // The words are looked for as a part of the message, since some messages also hold the
        // path of the temporary folder.
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(pipeline.IsRunning()) << c.name;
        EXPECT_TRUE(pipeline.AccessoryName().empty()) << c.name;
    }
    std::string error;
    ASSERT_EQ(pipeline.Start(TestOptions(), error), S_OK) << error;
    EXPECT_EQ(pipeline.AccessoryName(), "rednose");
    // A second Start while the first still runs is refused and must not disturb it; Stop then ends
    // the first.
    EXPECT_EQ(pipeline.Start(TestOptions(), error), E_UNEXPECTED);
    pipeline.Stop();
    EXPECT_FALSE(pipeline.IsRunning());
}

// A size the camera cannot give is refused when the user named it, and replaced by the
// nearest it gives when not; either way FrameWidth/FrameHeight tell what the camera
// delivers, and the hand-over carries frames of that size.
TEST(FramePipeline, NegotiatesTheFrameSizeWithTheCamera) {
    // The list ends with a range: sizes inside it must lie whole steps of 8 above 160 x 120.
    constexpr const char* kOffered =
        "it gives 320 x 240, 640 x 480, 1280 x 720, 1920 x 1080, 160 x 120 to 1920 x 1080 in steps of 8";
    struct Case {
        int width, height;
        bool exact;
        int deliveredWidth, deliveredHeight;  // 0: refused
    };
    // 168 x 128 is one step above 160 x 120 in both directions and is accepted; 170 is 10 above
    // 160, which is no multiple of 8, so 170 x 128 is refused. 2 x 2 is refused when exact and
    // becomes 160 x 120, the smallest size, when not.
    const Case cases[] = {
        {1280, 720, true, 1280, 720},  {1920, 1080, true, 1920, 1080}, {2, 2, true, 0, 0},
        {1000, 700, true, 0, 0},       {170, 128, true, 0, 0},         {168, 128, true, 168, 128},
        {640, 480, true, 640, 480},    {1280, 720, false, 1280, 720},  {2, 2, false, 160, 120},
        {320, 240, false, 320, 240},
    };
    CFramePipeline pipeline;
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.width) + "x" + std::to_string(c.height) + (c.exact ? " exact" : "");
        CFramePipeline::Options options = TestOptions();
        // The sizes alone are tested here, so no accessory is loaded.
        options.accessory.clear();
        options.width = c.width;
        options.height = c.height;
        options.exactSize = c.exact;
        std::string error;
        const HRESULT hr = pipeline.Start(options, error);
        if (c.deliveredWidth == 0) {
            EXPECT_EQ(hr, VFW_E_INVALIDMEDIATYPE) << name;
            EXPECT_NE(
                error.find("the camera \"Dezodu Test Camera\" cannot give frames of " +
                           std::to_string(c.width) + " x " + std::to_string(c.height) + "; " + kOffered),
                std::string::npos)
                << name << ": " << error;
            EXPECT_FALSE(pipeline.IsRunning()) << name;
            // A refused request must not leave the size of the previous successful case standing.
            EXPECT_EQ(pipeline.FrameWidth(), 0) << name;
            // Nothing was started, so there is nothing to stop.
            continue;
        }
        ASSERT_EQ(hr, S_OK) << name << ": " << error;
        EXPECT_EQ(pipeline.FrameWidth(), c.deliveredWidth) << name;
        EXPECT_EQ(pipeline.FrameHeight(), c.deliveredHeight) << name;
        pipeline.Stop();
    }

    // What the reader of the hand-over gets.
    pipeline_testing::CHandOverReader reader(L"sizes-" + std::to_wstring(getpid()));
    // The constructor starts the reader's thread only when both its window and its event could be
    // made; without the thread no frame would ever be counted.
    ASSERT_TRUE(reader.IsReady());
    // Must come before the frames do: the reader keeps none until it is told how many, though it
    // counts them all the same.
    reader.KeepFrames(3);
    CFramePipeline::Options options = TestOptions();
    options.width = 168;
    options.height = 128;
    options.exactSize = true;
    std::string error;
    ASSERT_EQ(pipeline.Start(options, error), S_OK) << error;
    // The result is checked after Stop, so the pipeline is ended in order even when the frames did
    // not come.
    const bool arrived = reader.WaitForFrames(3, 60s);
    pipeline.Stop();
    ASSERT_TRUE(arrived);
    for (const auto& frame : reader.Frames()) {
        EXPECT_EQ(frame.header.width, 168);
        EXPECT_EQ(frame.header.height, 128);
    }
}

// A camera that delivers a few frames and then fails, as an unplugged camera does.
class CFailingCamera : public CSource {
public:
    // Offers a single format, 320 x 240, and stamps its frames by their number instead of a clock.
    class Stream : public CCaptureStream {
    public:
        explicit Stream(CFailingCamera* filter)
            : CCaptureStream(L"Failing stream", nullptr, filter, L"Capture",
                             {MakeRgb24Capability({320, 240}, {320, 240}, 1, 1, UNITS, {320, 240})},
                             MakeRgb24Type(320, 240, 333333)) {}
        HRESULT FillBuffer(IMediaSample* sample) override {
            // The count goes up before the test, so calls 1 to 5 deliver a frame and the sixth
            // fails.
            if (++m_frames > 5) return E_ABORT;  // the device went away
            // Times are in units of 100 ns, so 333333 is one frame at 30 frames a second; the
            // first frame runs from 333333 to 666666.
            REFERENCE_TIME start = m_frames * 333333, end = start + 333333;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            // A row of 320 pixels takes 960 bytes, already a multiple of 4, so the frame has no
            // padding and fills 230400 bytes.
            std::memset(data, 0x40, 960 * 240);
            sample->SetTime(&start, &end);
            sample->SetActualDataLength(960 * 240);
            return S_OK;
        }

    private:
        int m_frames = 0;
    };
    // In the DirectShow base classes a source stream adds itself to its CSource, which deletes it
    // later, so the pointer is not kept here.
    CFailingCamera() : CSource(L"Failing camera", nullptr, GUID_NULL, nullptr) { new Stream(this); }
};

// A camera that fails while running stops the pipeline with the camera's error in words.
TEST(FramePipeline, CameraFailureIsReported) {
    platform::VideoInputDevice device;
    device.friendlyName = L"Failing Camera";
    device.displayName = L"@device:sw:failing";
    // Detach gives up the smart pointer's reference without releasing it; the caller of create
    // receives that reference and must release it.
    device.create = [](IBaseFilter** filter) {
        *filter = testing_support::MakeFilter<CFailingCamera>(nullptr).Detach();
        return S_OK;
    };
    // The camera has to be registered before Start, which looks it up by its friendly name.
    const DWORD cookie = platform::RegisterVideoInputDevice(std::move(device));
    CFramePipeline pipeline;
    CFramePipeline::Options options = TestOptions();
    options.camera = "Failing Camera";
    std::string error;
    ASSERT_EQ(pipeline.Start(options, error), S_OK) << error;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool going = true;
    // The failure happens on the stream's side and reaches the caller through PumpEvents, so it is
    // polled until it returns false; the deadline keeps a lost event from hanging the test.
    while (going && std::chrono::steady_clock::now() < deadline) {
        going = pipeline.PumpEvents(error);
        std::this_thread::sleep_for(10ms);
    }
    pipeline.Stop();
    // Revoked after the pipeline has let go of the camera, so that later tests find the usual list
    // of cameras again.
    platform::RevokeVideoInputDevice(cookie);
    EXPECT_FALSE(going);
    // 0x80004004 is E_ABORT, the very value FillBuffer returned: the camera's own error comes
    // through unchanged.
    EXPECT_NE(error.find("the stream stopped with error 0x80004004"), std::string::npos) << "[" << error << "]";
}

// A reader of the hand-over gets every frame with the nose on the moving picture's face
// (once the tracker holds it) and the strip with the block the link sent.
TEST(FramePipeline, ReaderGetsFramesWithTheNoseAndTheStrip) {
    pipeline_testing::CHandOverReader reader(L"pipeline-" + std::to_wstring(getpid()));
    // The reader is set up before the pipeline starts, so its window is there to be found from the
    // first frame on.
    ASSERT_TRUE(reader.IsReady());

    CFramePipeline pipeline;
    std::string error;
    ASSERT_EQ(pipeline.Start(TestOptions(), error), S_OK) << error;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Events are pumped while waiting, so a pipeline that fails ends the test at once with its
    // reason instead of after a minute.
    while (!pipeline.IsFaceFound() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(pipeline.PumpEvents(error)) << error;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(pipeline.IsFaceFound());
    // Keeping starts only now, because frames from before the face was found carry no nose and
    // would spoil the share counted below. 1000 leaves ample room above the 30 that are waited
    // for.
    reader.KeepFrames(1000);
    // The reader has been counting since the start, so the goal is set from the present count:
    // with 45 frames read, it waits for 75.
    const bool enough = reader.WaitForFrames(reader.Count() + 30, 60s);
    // Tells a failure of the pipeline by its own words before the missing frames are reported.
    ASSERT_TRUE(pipeline.PumpEvents(error)) << error;
    pipeline.Stop();
    ASSERT_TRUE(enough);

    const DidiLinkBlock sent = pipeline_testing::IdleBlockWithAccessories(1);
    CStripDecoder decoder;
    int withNose = 0;
    std::int64_t lastTime = -1;
    long long nextFrame = 0;
    const auto frames = reader.Frames();
    for (const auto& frame : frames) {
        ASSERT_EQ(frame.header.width, 320);
        ASSERT_EQ(frame.header.height, 240);
        ASSERT_TRUE(frame.read);
        // Strictly greater: the same frame handed over twice would fail here.
        EXPECT_GT(frame.header.time, lastTime);
        lastTime = frame.header.time;
        // Which of the camera's frames this is tells where the face is.
        const REFERENCE_TIME shown =
            pipeline_testing::MatchTestCameraTime(frame.bytes.data(), 320, 240, 333333, nextFrame, 600);
        ASSERT_GE(shown, 0) << "a frame the test camera did not paint";
        // Turns the time back into a frame number and steps past it: 1666665 is frame 5, so the
        // next search begins at 6 and the pictures must move forward.
        nextFrame = shown / 333333 + 1;
        const pipeline_testing::Box face = pipeline_testing::TestCameraFace(320, 240, shown);
        // The nose may reach slightly past the estimated face, so the box is widened by 4 pixels
        // on each side.
        const pipeline_testing::Box around{face.left - 4, face.top - 4, face.right + 4, face.bottom + 4};
        const auto red = pipeline_testing::CountRed(frame.bytes.data(), 320, 240, around);
        EXPECT_EQ(red.outside, 0);
        // A few red pixels are not taken for a nose; more than 30 must lie in the box.
        if (red.inside > 30) ++withNose;
        DidiLinkBlock block{};
        ASSERT_TRUE(decoder.Decode({frame.bytes.data(), 320, 240, 960, StripPixelFormat::Rgb24},
                                   reinterpret_cast<std::uint8_t*>(&block)));
        EXPECT_EQ(std::memcmp(&block, &sent, sizeof block), 0);
    }
    // The tracker may lose the face now and then, so two thirds of the frames are enough: 20 out
    // of 30.
    EXPECT_GE(withNose, static_cast<int>(frames.size()) * 2 / 3);
}

// The program, started as users start it: it reports that it runs and when it finds the
// face, and SIGINT or SIGTERM
// stops it in order with status 0; --seconds ends it by itself; a wrong argument is a
// usage error (status 2) and a wrong camera a run-time error (status 1).
TEST(PipelineProgram, StopsInOrderOnItsSignals) {
    for (int signal : {SIGINT, SIGTERM}) {
        pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--fps", "30"});
        ASSERT_TRUE(program.WaitFor("running")) << program.output;
        // The signal is sent after both reports, when the program is surely at work and not still
        // starting up.
        ASSERT_TRUE(program.WaitFor("face found")) << program.output;
        kill(program.pid, signal);
        EXPECT_EQ(program.Status(), 0) << program.output;
        EXPECT_NE(program.output.find(signal == SIGINT ? "SIGINT received" : "SIGTERM received"), std::string::npos)
            << program.output;
        EXPECT_NE(program.output.find("stopped after"), std::string::npos) << program.output;
    }
}

TEST(PipelineProgram, EndsAfterItsTimeAndTellsErrors) {
    {
        // Half a second also shows that fractions are accepted. The program is left to end by
        // itself; no signal is sent.
        pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--seconds", "0.5", "--no-accessory"});
        EXPECT_EQ(program.Status(), 0) << program.output;
        EXPECT_NE(program.output.find("accessory none"), std::string::npos) << program.output;
    }
    {
        pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--size", "big"});
        EXPECT_EQ(program.Status(), 2) << program.output;
        EXPECT_NE(program.output.find("--size: big is not a size WIDTHxHEIGHT from 2x2 to 1920x1080"),
                  std::string::npos)
            << program.output;
    }
    {
        pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--camera", "Nothing Here", "--seconds", "1"});
        // The name is well formed and turns out wrong only when the cameras are searched, hence 1
        // and not the 2 of a bad argument.
        EXPECT_EQ(program.Status(), 1) << program.output;
        EXPECT_NE(program.output.find("no camera named \"Nothing Here\""), std::string::npos) << program.output;
    }
}

// A runtime folder others may enter is refused, and the error says which folder and why.
TEST(PipelineProgram, AnUnsafeRuntimeFolderIsNamed) {
    const std::filesystem::path runtime = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "dezodu";
    std::filesystem::create_directories(runtime);
    // The mode is set explicitly because create_directories is subject to the umask and leaves a
    // folder that already exists as it is.
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--seconds", "1", "--no-accessory"});
    EXPECT_EQ(program.Status(), 1) << program.output;
    EXPECT_NE(program.output.find("the runtime folder " + runtime.string() +
                                  " is open to other users (mode 0755); make it 0700"),
              std::string::npos)
        << program.output;
}

// --help on standard output with 0; a usage error is one line on standard error with 2.
TEST(PipelineProgram, HelpAndUsageErrors) {
    const auto help = testing_support::ProgramRun::Of(DEZODU_PIPELINE_PROGRAM, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 tries the very start of the text and nothing further, so 0 means that
    // the help begins with this line.
    EXPECT_EQ(help.out.rfind("Usage: dezodu-pipeline [options]\n", 0), 0u) << help.out;
    // Each option is looked for with the line break and indent before it and a space after it, so
    // a mention in running text or a longer name does not count.
    for (const char* option : {"--camera NAME", "--accessory FOLDER", "--no-accessory", "--size WxH",
                               "--fps N", "--seconds S", "--list-cameras", "--help"})
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
    // These cover values out of range, a value left out and an option that does not exist.
    const std::pair<std::vector<std::string>, std::string> wrong[] = {
        {{"--fps", "0"}, "--fps: 0 is not a frame rate (1-250)"},
        {{"--seconds", "0"}, "--seconds: 0 is not a number of seconds (more than 0, at most 10000000)"},
        {{"--camera"}, "--camera: the value NAME is missing"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& [arguments, why] : wrong) {
        const auto run = testing_support::ProgramRun::Of(DEZODU_PIPELINE_PROGRAM, arguments);
        EXPECT_EQ(run.status, 2) << why;
        // Compared as a whole, so any further line on standard error fails the test too.
        EXPECT_EQ(run.err, "dezodu-pipeline: " + why + "\nTry 'dezodu-pipeline --help'.\n");
        EXPECT_EQ(run.out, "") << why;
    }
}

// The "running" line tells the size the camera really delivers; a size it cannot give is
// refused as a usage error with the sizes it can.
TEST(PipelineProgram, RunsAtTheNegotiatedSizeOrRefusesIt) {
    {
        pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--size", "640x480", "--seconds", "0.5"});
        EXPECT_EQ(program.Status(), 0) << program.output;
        // No --fps is given, so the line also fixes the rate the program uses by default.
        EXPECT_NE(program.output.find("running: camera \"Dezodu Test Camera\", 640 x 480 at 15 frames/s"),
                  std::string::npos)
            << program.output;
    }
    {
        pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--size", "1280x720", "--seconds", "0.5"});
        EXPECT_EQ(program.Status(), 0) << program.output;
        EXPECT_NE(program.output.find("running: camera \"Dezodu Test Camera\", 1280 x 720 at 15 frames/s"),
                  std::string::npos)
            << program.output;
    }
    // Each size breaks the range in its own way: 2x2 lies below the minimum, 700 is 580 above 120,
    // or 72.5 steps, and 170 is 1.25 steps above 160.
    for (const char* size : {"2x2", "1000x700", "170x128"}) {
        pipeline_testing::Program program(DEZODU_PIPELINE_PROGRAM, {"--size", size, "--seconds", "0.5"});
        EXPECT_EQ(program.Status(), 2) << program.output;
        EXPECT_NE(program.output.find("cannot give frames of"), std::string::npos) << program.output;
        EXPECT_NE(program.output.find("160 x 120 to 1920 x 1080 in steps of 8"), std::string::npos)
            << program.output;
        // The refusal has to come before the pipeline reports that it runs.
        EXPECT_EQ(program.output.find("running"), std::string::npos) << program.output;
    }
}

}  // namespace
