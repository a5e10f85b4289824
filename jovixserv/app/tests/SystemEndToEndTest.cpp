// The whole system, headless, as scripts/run runs it: our web service with our accessories
// (in this process), a demo account made by dezodu-demo-setup, the virtual camera registered
// by dezodu-regsvr, the real `dezodu` logged in with the test camera and driven through its
// tool list, and dovivcam-grab reading the virtual camera in a process of its own. The frames
// it writes must show the accessory chosen in the tool list on the face (compared with the
// camera's picture without it) and carry the code strip with the block the program sent; so
// must the pictures that GStreamer's pipewiresrc reads from the PipeWire node "Dezodu" that
// dezodu offers through its bridge, on a PipeWire daemon of the test's own.
// The music library server and its folder indexer are registered too, with a library file of two tracks: the
// program's library window (made hidden at start) loads it, and the web service hears of
// its tracks.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/HeadlessDemo.h"
#include "jovixserv/common/DidiFolder.h"
#include "platform/kernel/Places.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/engine/records/DidiLinkBlock.h"
#include "jovixserv/pipeline/tests/PictureChecks.h"
#include "jovixserv/pipeline/tests/ProgramRunner.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"
#include "platform/dshow/TestCameraSettings.h"
#include "service/tests/SoapCaller.h"
#include "testing/PipeWireDaemon.h"
#include "testing/WaitFor.h"
#include "testing/TempDir.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kStride = (kWidth * 3 + 3) & ~3;
// The rows at the bottom that carry the code strip and the virtual camera's logo.
constexpr int kMarkRows = 24;

// Runs `path` with `input` on its standard input; its exit status (-1: no exit) and output.
int RunWithInput(const char* path, const std::vector<std::string>& arguments, const std::string& input,
                 std::string& output) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        std::vector<std::string> copy = arguments;
        std::vector<char*> argv{const_cast<char*>(path)};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) output = "short write";
    close(in[1]);
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PNG file as a bottom-up frame of blue, green, red bytes with rows of kStride bytes.
bool LoadFrame(const std::filesystem::path& file, std::vector<std::uint8_t>& frame, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    image.format = PNG_FORMAT_BGR;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<std::uint8_t> topDown(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, topDown.data(), 0, nullptr)) return false;
    if (width != kWidth || height != kHeight) return true;
    frame.assign(static_cast<std::size_t>(kStride) * kHeight, 0);
    for (int row = 0; row < kHeight; ++row)
        std::memcpy(frame.data() + static_cast<std::size_t>(kHeight - 1 - row) * kStride,
                    topDown.data() + static_cast<std::size_t>(row) * kWidth * 3, kWidth * 3);
    return true;
}

// Pixels that differ from the camera's own picture, inside the face and elsewhere (the
// rows of the strip and the logo left out).
struct Difference {
    int face = 0;
    int elsewhere = 0;
    int same = 0;  // pixels equal to the camera's picture
};

Difference Compare(const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& camera,
                   const pipeline_testing::Box& face) {
    Difference d;
    for (int y = 0; y < kHeight - kMarkRows; ++y) {
        const std::size_t row = static_cast<std::size_t>(kHeight - 1 - y) * kStride;
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* a = frame.data() + row + x * 3;
            const std::uint8_t* b = camera.data() + row + x * 3;
            const int distance = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            if (distance == 0) ++d.same;
            if (distance < 90) continue;
            const bool inFace = x >= face.left && x < face.right && y >= face.top && y < face.bottom;
            ++(inFace ? d.face : d.elsewhere);
        }
    }
    return d;
}

// Writes the library file of the music library window with two tracks.
void WriteLibrary(const std::filesystem::path& file) {
    std::ofstream(file, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Library Path=\"" << file.string() << "\">"
        << "<Item ID=\"sys-track-1\" Title=\"First\" Album=\"A\" Artist=\"X\" Length=\"61\" "
           "FileName=\"/music/first.mp3\" DidiServerID=\"0\" Registered=\"false\"/>"
        << "<Item ID=\"sys-track-2\" Title=\"Second\" Album=\"B\" Artist=\"Y\" Length=\"62\" "
           "FileName=\"/music/second.mp3\" DidiServerID=\"0\" Registered=\"false\"/>"
        << "</Library>\n";
}

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The camera's picture without the accessory, and where the face is in it.
struct CameraPicture {
    std::vector<std::uint8_t> pixels;
    pipeline_testing::Box face{};
};

CameraPicture StillCameraPicture() {
    CameraPicture picture;
    picture.pixels.resize(static_cast<std::size_t>(kStride) * kHeight);
    platform::TestCameraPainter painter(platform::BuiltInFacePicture(), false);
    painter.Paint(picture.pixels.data(), kWidth, kHeight, kStride, 0);
    int left = 0, top = 0, drawnWidth = 0, drawnHeight = 0;
    painter.Placement(kWidth, kHeight, 0, left, top, drawnWidth, drawnHeight);
    // In the 320 x 240 photograph the face is about 60 x 60 pixels at (109, 23); the
    // glasses reach a little beyond it.
    const double sx = static_cast<double>(drawnWidth) / 320, sy = static_cast<double>(drawnHeight) / 240;
    picture.face = {left + static_cast<int>(99 * sx), top + static_cast<int>(23 * sy),
                    left + static_cast<int>(179 * sx), top + static_cast<int>(83 * sy)};
    return picture;
}

// One frame as another program got it: the camera's own picture around the face, the
// accessory on the face, and the code strip with the block the program sent.
void ExpectTheAccessoryAndTheStrip(const std::vector<std::uint8_t>& frame, const CameraPicture& camera,
                                   const std::string& name) {
    const Difference d = Compare(frame, camera.pixels, camera.face);
    EXPECT_GE(d.same * 10, kWidth * (kHeight - kMarkRows) * 9) << name;
    EXPECT_GE(d.face, 100) << name << ": the accessory is not on the face";
    EXPECT_LE(d.elsewhere, 20) << name;
    const DidiLinkBlock sent = pipeline_testing::IdleBlockWithAccessories(1);
    CStripDecoder decoder;
    DidiLinkBlock block{};
    ASSERT_TRUE(decoder.Decode({frame.data(), kWidth, kHeight, kStride, StripPixelFormat::Rgb24},
                               reinterpret_cast<std::uint8_t*>(&block)))
        << name;
    EXPECT_EQ(std::memcmp(&block, &sent, sizeof block), 0) << name;
}

// The system as scripts/run starts it, headless: the web service with our accessories, the
// plug-ins registered, a demo account, and dezodu logged in with the accessory on.
class SystemEndToEnd : public ::testing::Test {
protected:
    void StartSystem() {
        // The test camera shows its picture still, so every frame without an accessory is the
        // same picture.
        TestCameraSettings still;
        still.motion = false;
        ASSERT_TRUE(still.Save());

        service::ServiceConfig config = service::testing::QuickConfig();
        config.catalogueFolder = DEZODU_ACCESSORY_CATALOGUE;
        ASSERT_TRUE(std::filesystem::exists(config.catalogueFolder / "index.xml")) << config.catalogueFolder;
        m_service = std::make_unique<service::testing::RunningService>(m_temp.Path() / "service", config);

        for (const char* plugin : {DOVIVCAM_LIBRARY, RAZAZAZA_LIBRARY, FOLDERINDEXER_LIBRARY}) {
            pipeline_testing::Program registration(REGSVR_PROGRAM, {"--register", plugin});
            ASSERT_EQ(registration.Status(), 0) << registration.output;
        }
        char didiFolder[MAX_PATH] = {};
        ASSERT_EQ(GetDidiFolder(didiFolder), S_OK);
        WriteLibrary(std::filesystem::path(didiFolder) / "library.xml");
        std::string setupOutput;
        ASSERT_EQ(RunWithInput(DEMO_SETUP_PROGRAM, {"--server", m_service->Url(), "--user", "demo"}, "s3cret-pw\n",
                               setupOutput),
                  0)
            << setupOutput;
        EXPECT_EQ(RegGetString(kAutologValue), "true");

        m_pictures = m_temp.Path() / "pictures";
        std::filesystem::create_directories(m_pictures);
        ASSERT_EQ(setenv(CHeadlessDemo::kVariable, m_pictures.c_str(), 1), 0);
        m_dezodu = std::make_unique<pipeline_testing::Program>(DEZODU_PROGRAM, std::vector<std::string>{});
        unsetenv(CHeadlessDemo::kVariable);
        ASSERT_TRUE(m_dezodu->WaitFor(CHeadlessDemo::kReadyLine)) << m_dezodu->output;
        EXPECT_EQ(m_service->Web().Sessions().Count(), 1u) << "logged in";
    }

    testing_support::TempDir m_temp;
    std::unique_ptr<service::testing::RunningService> m_service;
    std::filesystem::path m_pictures;
    std::unique_ptr<pipeline_testing::Program> m_dezodu;
};

TEST_F(SystemEndToEnd, AnAccessoryChosenInTheToolListIsOnTheFaceInTheVirtualCamera) {
    ASSERT_NO_FATAL_FAILURE(StartSystem());
    testing_support::TempDir& temp = m_temp;
    service::testing::RunningService& service = *m_service;
    pipeline_testing::Program& dezodu = *m_dezodu;
    const std::filesystem::path& pictures = m_pictures;
    // The library window loaded the library file: the service hears of both tracks.
    const auto account = service.Web().Store().FindAccount("demo");
    ASSERT_TRUE(account.has_value());
    auto tracksKnown = [&] {
        return service.Web().Store().Track(account->id, "sys-track-1").has_value() &&
               service.Web().Store().Track(account->id, "sys-track-2").has_value();
    };
    for (int round = 0; round < 600 && !tracksKnown(); ++round) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(tracksKnown()) << "the library window never loaded library.xml";

    const std::filesystem::path frames = temp.Path() / "frames";
    {
        pipeline_testing::Program grab(DOVIVCAM_GRAB, {"--count", "8", "--out", frames.string(), "--timeout", "60"});
        ASSERT_EQ(grab.Status(), 0) << grab.output;
    }
    // SIGTERM quits through the tray's Quit: the program logs out and ends cleanly.
    kill(dezodu.pid, SIGTERM);
    EXPECT_EQ(dezodu.Status(), 0) << dezodu.output;
    EXPECT_EQ(service.Web().Sessions().Count(), 0u) << "logged out";
    // Nothing of the library failed on the way (the engine's events reach the window).
    const std::string log = ReadText(platform::XdgStateHome() / "dezodu" / "dezodu.log");
    for (const char* source : {"LibraryDlg", "razazaza"}) EXPECT_EQ(log.find(source), std::string::npos) << log;

    const CameraPicture camera = StillCameraPicture();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(frames))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 8u);
    for (const auto& file : files) {
        std::vector<std::uint8_t> frame;
        int width = 0, height = 0;
        ASSERT_TRUE(LoadFrame(file, frame, width, height)) << file;
        ASSERT_EQ(width, kWidth) << file;
        ASSERT_EQ(height, kHeight) << file;
        ExpectTheAccessoryAndTheStrip(frame, camera, file.string());
    }

    // The pictures of the main window and of the screen are there.
    for (const char* name : {CHeadlessDemo::kWindowPicture, CHeadlessDemo::kScreenPicture}) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (pictures / name).c_str())) << name;
        EXPECT_GE(image.width, 388u) << name;
        EXPECT_GE(image.height, 148u) << name;
        png_image_free(&image);
    }
}

}  // namespace

// A PipeWire program reads the camera "Dezodu" as it finds it through PipeWire: the bridge that
// dezodu starts offers the frames with the accessory on the face and the code strip, and
// dezodu hears of the program (its application name and process id), which it tells the web
// service when the program starts and when it finishes reading.
TEST_F(SystemEndToEnd, APipeWireProgramGetsTheAccessoryAndTheStripAndTheProgramHearsOfIt) {
    testing_support::PipeWireDaemon daemon(m_temp.Path() / "pipewire.log");
    ASSERT_TRUE(daemon.Ready()) << "pipewire cannot be started (Debian pipewire, see scripts/setup)\n"
                                << daemon.Log();
    ASSERT_NO_FATAL_FAILURE(StartSystem());
    ASSERT_TRUE(testing_support::WaitFor(
        [] {
            return testing_support::PipeWireDaemon::Nodes().find("node.description = \"Dezodu\"") !=
                   std::string::npos;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(100)))
        << testing_support::PipeWireDaemon::Nodes();

    // GStreamer's pipewiresrc reads BGRx pictures; no session manager runs beside the test's
    // daemon, so it is linked to the node by hand, as pw-link does it for a user.
    constexpr int kFrames = 6;
    const std::filesystem::path frames = m_temp.Path() / "pipewire.bgrx";
    std::vector<std::string> reader = testing_support::PipeWireDaemon::CameraReader(
        "dezodu-system-consumer", "video/x-raw,format=BGRx,width=320,height=240", kFrames, frames);
    const std::string readerProgram = reader.front();
    reader.erase(reader.begin());
    pipeline_testing::Program consumer(readerProgram.c_str(), reader);
    ASSERT_TRUE(testing_support::WaitFor(
        [] { return testing_support::PipeWireDaemon::Link("dezodu:out_0", "dezodu-system-consumer:in_0"); },
        std::chrono::seconds(60), std::chrono::milliseconds(50)));
    const pid_t consumerPid = consumer.pid;
    ASSERT_EQ(consumer.Status(), 0) << consumer.output;

    const std::string bytes = ReadText(frames);
    constexpr std::size_t kPicture = static_cast<std::size_t>(kWidth) * kHeight * 4;
    ASSERT_EQ(bytes.size(), kFrames * kPicture);
    const CameraPicture camera = StillCameraPicture();
    for (int n = 0; n < kFrames; ++n) {
        // Top-down BGRx as the camera's bottom-up rows of blue, green and red.
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(kStride) * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    frame[static_cast<std::size_t>(kHeight - 1 - y) * kStride + x * 3 + c] = static_cast<std::uint8_t>(
                        bytes[n * kPicture + (static_cast<std::size_t>(y) * kWidth + x) * 4 + c]);
        ExpectTheAccessoryAndTheStrip(frame, camera, "PipeWire picture " + std::to_string(n));
    }

    // dezodu heard of the program that read, both ways, and of no other.
    const auto account = m_service->Web().Store().FindAccount("demo");
    ASSERT_TRUE(account.has_value());
    const std::string program = std::to_string(consumerPid) + ":gst-launch-1.0";
    const auto heard = [&] {
        std::vector<std::pair<std::string, std::string>> events;
        for (const auto& event : m_service->Web().Store().ProgramEvents(account->id))
            events.emplace_back(event.program, event.event);
        return events;
    };
    const std::vector<std::pair<std::string, std::string>> expected{{program, "start"}, {program, "finish"}};
    EXPECT_TRUE(testing_support::WaitFor([&] { return heard() == expected; }, std::chrono::seconds(60),
                                         std::chrono::milliseconds(50)));
    EXPECT_EQ(heard(), expected);

    kill(m_dezodu->pid, SIGTERM);
    EXPECT_EQ(m_dezodu->Status(), 0) << m_dezodu->output;
    EXPECT_TRUE(testing_support::WaitFor(
        [] { return testing_support::PipeWireDaemon::Nodes().find("\"Dezodu\"") == std::string::npos; },
        std::chrono::seconds(60), std::chrono::milliseconds(100)))
        << testing_support::PipeWireDaemon::Nodes();
}

TEST_F(SystemEndToEnd, TheDemoSetupStoresTheMusicLibrarySettingsOnlyWhenGiven) {
    testing_support::TempDir temp;
    service::testing::RunningService service(temp.Path() / "service");
    const std::filesystem::path music = temp.Path() / "music";
    std::string output;
    ASSERT_EQ(RunWithInput(DEMO_SETUP_PROGRAM, {"--server", service.Url(), "--user", "demo"}, "s3cret-pw\n", output), 0)
        << output;
    EXPECT_EQ(RegGetString("LibraryPath"), "");
    EXPECT_EQ(RegGetString("MusicBrainzServer"), "") << "the public service stays the default";
    EXPECT_FALSE(RegGetFlag(kShowLibraryValue));

    output.clear();
    ASSERT_EQ(RunWithInput(DEMO_SETUP_PROGRAM,
                           {"--server", service.Url(), "--user", "demo", "--music-folder", music.string(),
                            "--musicbrainz", "http://127.0.0.1:18099", "--show-library"},
                           "s3cret-pw\n", output),
              0)
        << output;
    EXPECT_EQ(RegGetString("LibraryPath"), music.string());
    EXPECT_EQ(RegGetString("MusicBrainzServer"), "http://127.0.0.1:18099");
    EXPECT_TRUE(RegGetFlag(kShowLibraryValue));
}
