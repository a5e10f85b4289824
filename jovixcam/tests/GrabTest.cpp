// dovivcam-grab in its own process against a hand-over writer (test camera -> CjvxDest)
// in another: the frames it writes are the camera's picture with the logo on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jovixcam/CamLogo.h"
#include "jovixcam/CamMessages.h"
#include "jovixcam/grab/FrameCollector.h"
#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"
#include "platform/com/Apartment.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/gdi/Png.h"
#include "testing/TempDir.h"
#include "platform/registry/Registry.h"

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

// The test camera's still picture as it leaves the camera (bottom-up RGB24, 320 x 240).
std::vector<BYTE> CameraFrame() {
    CComPtr<IGraphBuilder> graph;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    auto camera = Make(CLSID_DezoduTestCamera);
    auto grabberFilter = Make(CLSID_SampleGrabber);
    auto sink = Make(CLSID_NullRenderer);
    CComPtr<ISampleGrabber> grabber;
    grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
    CMediaType wanted;
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    grabber->SetMediaType(&wanted);
    CFrameCollector collector(1);
    grabber->SetCallback(&collector, 1);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(grabberFilter, L"Grabber");
    graph->AddFilter(sink, L"Sink");
    EXPECT_EQ(graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(grabberFilter, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph->Connect(PinOf(grabberFilter, PINDIR_OUTPUT), PinOf(sink, PINDIR_INPUT)), S_OK);
    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Run();
    EXPECT_TRUE(collector.WaitAll(20000));
    control->Stop();
    grabber->SetCallback(nullptr, 1);
    auto frames = collector.Take();
    return frames.empty() ? std::vector<BYTE>{} : frames.front();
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
    std::vector<BYTE> expected = CameraFrame();
    ASSERT_EQ(expected.size(), 320u * 240u * 3u);
    CCamLogo::Overlay(expected.data(), 320, 240, 320 * 3, true);

    Writer writer;
    const std::string out = (m_dir.Path() / "frames").string();
    ASSERT_EQ(RunGrab({"--count", "3", "--out", out, "--timeout", "60"}), 0);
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
    // The camera left its graph and ended: it saved its frame duration on the way out.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    LONGLONG saved = 0;
    DWORD size = sizeof saved, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, L"sample", nullptr, &type, reinterpret_cast<BYTE*>(&saved), &size), ERROR_SUCCESS);
    EXPECT_EQ(saved, 400000);
    RegCloseKey(key);
}

TEST_F(GrabTest, FailsClearlyWithoutTheCameraOrWithoutFrames) {
    const std::string out = (m_dir.Path() / "frames").string();
    EXPECT_EQ(RunGrab({"--count", "1", "--out", out, "--timeout", "1"}), 2);  // not registered
    ASSERT_EQ(RunGrab({"--register"}), 0);
    EXPECT_EQ(RunGrab({"--count", "1", "--out", out, "--timeout", "1"}), 3);  // nobody publishes
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out) / "frame-0001.png"));
    EXPECT_EQ(RunGrab({"--count", "0"}), 1);
}

}  // namespace
