// dovivcam-grab in its own process against a hand-over writer (test camera -> CjvxDest)
// in another: the frames it writes are the camera's picture with the logo on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "jovixcam/CamLogo.h"
#include "jovixcam/CamMessages.h"
#include "jovixcam/grab/FrameCollector.h"
#include "jovixcam/tests/TestCameraStill.h"
#include "jovixcam/grab/FrameWriter.h"
#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"
#include "platform/com/Apartment.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/gdi/Png.h"
#include "platform/kernel/FileMapping.h"
#include "platform/registry/Registry.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

extern char** environ;

namespace {

using testing_support::PinOf;

CComPtr<IBaseFilter> Make(REFCLSID clsid) {
    CComPtr<IBaseFilter> filter;
    DShowCreateInstance(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

// Runs dovivcam-grab with the arguments; its exit code (-1 when it did not end normally).
int RunGrab(std::vector<std::string> args) {
    args.insert(args.begin(), DOVIVCAM_GRAB);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, DOVIVCAM_GRAB, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A process that publishes the test camera's frames through CjvxDest until it is killed.
class Writer {
public:
    Writer() {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            _exit(Run(ready[1]));
        }
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
    }
    ~Writer() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    pid_t Pid() const { return m_pid; }

private:
    static int Run(int ready) {
        CoInitialize(nullptr);
        CComPtr<IGraphBuilder> graph;
        DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        auto camera = Make(CLSID_DezoduTestCamera);
        CComPtr<IBaseFilter> dest;
        dest.Attach(CreateDestFilter());
        if (!graph || !camera || !dest) return 2;
        graph->AddFilter(camera, L"Camera");
        graph->AddFilter(dest, L"jvxDest");
        if (graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(dest, PINDIR_INPUT)) != S_OK) return 3;
        CComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        if (FAILED(control->Run())) return 4;
        if (write(ready, "r", 1) != 1) return 5;
        for (;;) pause();
    }

    pid_t m_pid = -1;
};

// dovivcam-grab running on while the test goes on; its standard error is read at its end.
class GrabRun {
public:
    explicit GrabRun(std::vector<std::string> args) {
        args.insert(args.begin(), DOVIVCAM_GRAB);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int err[2];
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        EXPECT_EQ(posix_spawn(&m_pid, DOVIVCAM_GRAB, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        m_err = err[0];
    }
    ~GrabRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_err);
    }
    pid_t Pid() const { return m_pid; }
    // Waits for the end; the exit status (-1 when it did not exit), with its standard error.
    int Wait(std::string& err) {
        char buffer[4096];
        for (ssize_t n; (n = read(m_err, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
        int status = 0;
        const bool exited = waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status);
        m_pid = -1;
        return exited ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_err = -1;
};

// Waits (with a hang guard) until the process maps the frame hand-over header.
bool WaitUntilItMapsTheHeader(pid_t pid) {
    for (int i = 0; i < 60000 / 5; ++i) {
        if (platform::ProcessMapsNamedMapping(static_cast<DWORD>(pid), kCamMappingName)) return true;
        usleep(5000);
    }
    return false;
}

class GrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestCameraSettings settings;
        settings.motion = false;  // the same picture in every frame
        ASSERT_TRUE(settings.Save());
    }
    testing_support::TempDir m_dir;
};

TEST_F(GrabTest, WritesTheWritersFramesWithTheLogo) {
    ASSERT_EQ(RunGrab({"--register"}), 0);
    std::vector<BYTE> expected = testing_support::TestCameraStill();
    ASSERT_EQ(expected.size(), 320u * 240u * 3u);
    CCamLogo::Overlay(expected.data(), 320, 240, 320 * 3, true);

    Writer writer;
    const std::string out = (m_dir.Path() / "frames").string();
    ASSERT_EQ(RunGrab({"--count", "3", "--out", out, "--timeout", "60"}), 0);
    // At a rate of its own too.
    ASSERT_EQ(RunGrab({"--count", "2", "--out", (m_dir.Path() / "at10").string(), "--timeout", "60", "--fps", "10"}),
              0);
    for (const char* name : {"frame-0001.png", "frame-0002.png", "frame-0003.png"}) {
        auto picture = platform::LoadPngFile((std::filesystem::path(out) / name).string());
        ASSERT_TRUE(picture) << name;
        ASSERT_EQ(picture->Width(), 320);
        ASSERT_EQ(picture->Height(), 240);
        int differing = 0;
        for (int y = 0; y < 240; ++y) {
            const BYTE* row = expected.data() + static_cast<size_t>(239 - y) * 320 * 3;  // bottom-up
            for (int x = 0; x < 320; ++x) {
                const uint32_t want = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
                if ((picture->Get(x, y) & 0xFFFFFF) != want) ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << name;
    }
    // The camera left its graph and ended: it saved its frame duration on the way out, the
    // one it had before dovivcam-grab asked for another: the writer's own (the test camera's
    // 30 frames a second, as the writer said it at its connection).
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    LONGLONG saved = 0, writerRate = 0;
    DWORD size = sizeof saved, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, L"source sample", nullptr, &type, reinterpret_cast<BYTE*>(&writerRate), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(writerRate, 333333);
    size = sizeof saved;
    EXPECT_EQ(RegQueryValueEx(key, L"sample", nullptr, &type, reinterpret_cast<BYTE*>(&saved), &size), ERROR_SUCCESS);
    EXPECT_EQ(saved, writerRate);
    RegCloseKey(key);
}

// A writer killed while a reader waits for its frames: the reader says so at once and
// names it, instead of waiting out its time-out; asked to, it waits for a new writer.
TEST_F(GrabTest, AReaderTellsWhenItsWriterEndsAndCanWaitForANewOne) {
    ASSERT_EQ(RunGrab({"--register"}), 0);
    {
        auto writer = std::make_unique<Writer>();
        const pid_t killed = writer->Pid();
        GrabRun grab({"--count", "100000", "--out", (m_dir.Path() / "a").string(), "--timeout", "300"});
        ASSERT_TRUE(WaitUntilItMapsTheHeader(grab.Pid()));
        writer.reset();  // SIGKILL
        std::string err;
        EXPECT_EQ(grab.Wait(err), 1);
        EXPECT_NE(err.find("dovivcam-grab: the camera's writer (pid " + std::to_string(killed) + ") ended"),
                  std::string::npos)
            << err;
    }
    {
        auto writer = std::make_unique<Writer>();
        const pid_t killed = writer->Pid();
        GrabRun grab({"--count", "6", "--fps", "2", "--out", (m_dir.Path() / "b").string(), "--timeout", "300",
                      "--wait-for-writer"});
        ASSERT_TRUE(WaitUntilItMapsTheHeader(grab.Pid()));
        writer.reset();
        Writer next;  // the frames still missing come from this one
        std::string err;
        EXPECT_EQ(grab.Wait(err), 0) << err;
        EXPECT_NE(err.find("the camera's writer (pid " + std::to_string(killed) + ") ended; waiting for a new one"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "b" / "frame-0006.png"));
    }
}

// Run-time failures end with 1 and say what failed; usage errors end with 2.
TEST_F(GrabTest, FailsClearlyWithoutTheCameraOrWithoutFrames) {
    const std::string out = (m_dir.Path() / "frames").string();
    auto run =
        testing_support::ProgramRun::Of(DOVIVCAM_GRAB, {"--count", "1", "--out", out, "--timeout", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "dovivcam-grab: no video input device \"Dezodu\" (is the virtual camera registered?)\n");
    ASSERT_EQ(RunGrab({"--register"}), 0);
    run = testing_support::ProgramRun::Of(DOVIVCAM_GRAB, {"--count", "1", "--out", out, "--timeout", "1"});
    EXPECT_EQ(run.status, 1);  // nobody publishes
    EXPECT_NE(run.err.find("0 of 1 frames arrived within 1 s"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out) / "frame-0001.png"));

    const std::pair<std::vector<std::string>, std::string> wrong[] = {
        {{"--count", "0"}, "--count: 0 is not a number of frames (1-100000)"},
        {{"--count", "ten"}, "--count: ten is not a number of frames (1-100000)"},
        {{"--timeout", "-1"}, "--timeout: -1 is not a number of seconds (more than 0, at most 86400)"},
        {{"--fps", "0"}, "--fps: 0 is not a frame rate (more than 0, at most 255)"},
        {{"--fps", "300"}, "--fps: 300 is not a frame rate (more than 0, at most 255)"},
        {{"--out"}, "--out: the value FOLDER is missing"},
        {{"--register", "--unregister"}, "--register and --unregister exclude each other"},
        {{"--frames", "3"}, "unknown option --frames"},
    };
    for (const auto& [arguments, why] : wrong) {
        run = testing_support::ProgramRun::Of(DOVIVCAM_GRAB, arguments);
        EXPECT_EQ(run.status, 2) << why;
        EXPECT_EQ(run.err, "dovivcam-grab: " + why + "\nTry 'dovivcam-grab --help'.\n");
        EXPECT_EQ(run.out, "");
    }
    run = testing_support::ProgramRun::Of(DOVIVCAM_GRAB, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: dovivcam-grab [--count N]", 0), 0u) << run.out;
    for (const char* option : {"--count N", "--out FOLDER", "--timeout SECONDS", "--fps N", "--device NAME",
                               "--register", "--unregister", "--help"})
        EXPECT_NE(run.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    EXPECT_EQ(run.err, "");
}

// A file or a symbolic link already at a frame's name is an error that names it: the link
// is not followed (its target keeps its bytes; a dangling link's target is not made).
TEST_F(GrabTest, NeverWritesThroughALinkNorOverAFile) {
    const std::filesystem::path out = m_dir.Path() / "frames";
    std::filesystem::create_directories(out);
    const std::filesystem::path victim = m_dir.Path() / "victim.txt";
    std::ofstream(victim) << "keep me";
    const std::filesystem::path nowhere = m_dir.Path() / "made-through-link";
    std::filesystem::create_symlink(victim, out / "frame-0001.png");
    std::filesystem::create_symlink(nowhere, out / "frame-0002.png");
    std::ofstream(out / "frame-0003.png") << "an old frame";

    // The program: it looks before it opens the camera.
    const auto run = testing_support::ProgramRun::Of(DOVIVCAM_GRAB, {"--count", "3", "--out", out.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "dovivcam-grab: " + (out / "frame-0001.png").string() +
                           " already exists (remove the old frames or choose another --out)\n");

    // The writer itself, for a link that appears after the look.
    CFrameWriter writer(out);
    EXPECT_EQ(writer.FirstTaken(3), out / "frame-0001.png");
    EXPECT_EQ(writer.FirstTaken(0), std::filesystem::path());
    std::vector<BYTE> frame(16 * 8 * 3, 0x80);
    VIDEOINFOHEADER format{};
    format.bmiHeader.biWidth = 16;
    format.bmiHeader.biHeight = 8;
    format.bmiHeader.biBitCount = 24;
    for (int number : {1, 2, 3}) {
        std::string error;
        EXPECT_FALSE(writer.Write(number, frame, format, error)) << number;
        EXPECT_EQ(error, writer.PathOf(number).string() + " already exists");
    }
    EXPECT_EQ(testing_support::ReadFile(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(out / "frame-0001.png"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere)));
    EXPECT_EQ(testing_support::ReadFile(out / "frame-0003.png"), "an old frame");

    std::string error;
    ASSERT_TRUE(writer.Write(4, frame, format, error)) << error;
    auto picture = platform::LoadPngFile((out / "frame-0004.png").string());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 16);
    EXPECT_EQ(picture->Height(), 8);
    EXPECT_FALSE(writer.Write(4, frame, format, error));
}

}  // namespace

namespace {

// The entries of the runtime folder that belong to process `pid`.
std::vector<std::string> RuntimeEntriesOf(pid_t pid) {
    std::vector<std::string> found;
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "dezodu";
    const std::string id = std::to_string(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "proc." + id || name.find("_" + id + "_") != std::string::npos ||
            name.rfind("evtw." + id + ".", 0) == 0)
            found.push_back(name);
    }
    return found;
}

}  // namespace

// Ended by SIGTERM or SIGINT while it waits for frames, it stops as at the end of its count:
// a normal exit (1: not all frames) that leaves nothing of its own in the runtime folder.
TEST_F(GrabTest, EndsInOrderOnSigtermAndSigint) {
    ASSERT_EQ(RunGrab({"--register"}), 0);
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string out = (m_dir.Path() / ("frames-" + std::to_string(signal))).string();
        std::vector<std::string> args{DOVIVCAM_GRAB, "--count", "3", "--out", out, "--timeout", "600"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, DOVIVCAM_GRAB, nullptr, nullptr, argv.data(), environ), 0);
        // Running its graph: the camera's frame event is there.
        bool running = false;
        for (int round = 0; round < 3000 && !running; ++round) {
            for (const std::string& name : RuntimeEntriesOf(pid))
                if (name.rfind("evt.", 0) == 0) running = true;
            if (!running) usleep(20000);
        }
        EXPECT_TRUE(running) << signal;
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << signal << " without its own ending";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << signal;
        }
        EXPECT_EQ(RuntimeEntriesOf(pid), std::vector<std::string>{}) << signal;
    }
}
