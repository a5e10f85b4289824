// dovivcam-pipewire against a real PipeWire daemon of the test's own (in its private runtime
// folder, without a session manager: the test links the consumer itself with pw-link), a
// hand-over writer in another process, and GStreamer's pipewiresrc as the consumer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include "jovixcam/CamClients.h"
#include "jovixcam/CamLogo.h"
#include "jovixcam/CamMessages.h"
#include "jovixcam/grab/FrameCollector.h"
#include "jovixcam/tests/TestCameraStill.h"
#include "jovixcam/pipewire/CamFrameConverter.h"
#include "jovixcam/pipewire/CamPipeWireBridge.h"
#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"
#include "platform/com/Apartment.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/registry/Registry.h"
#include "platform/user/Window.h"
#include "testing/PipeWireConsumer.h"
#include "testing/PipeWireDaemon.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

extern char** environ;

namespace {

using testing_support::PinOf;
using testing_support::PipeWireDaemon;
namespace fs = std::filesystem;

CComPtr<IBaseFilter> Make(REFCLSID clsid) {
    CComPtr<IBaseFilter> filter;
    DShowCreateInstance(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for `done`, serving this thread's windows; false after `seconds`.
bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program of ours or of Debian running beside the test, its output in a file.
class Child {
public:
    Child(std::vector<std::string> args, fs::path output) : m_output(std::move(output)) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    std::string Output() const { return ReadFile(m_output); }
    bool Said(const std::string& text) const { return Output().find(text) != std::string::npos; }
    bool Ended() {
        if (!m_ended && m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
        return m_ended;
    }
    // Ends it with SIGTERM; its exit code (-1 when it did not exit by itself).
    int Stop() {
        if (!m_ended) kill(m_pid, SIGTERM);
        if (!WaitFor([&] { return Ended(); })) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    int Status() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

private:
    fs::path m_output;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

// A process that publishes the test camera's frames through CjvxDest at a size and rate,
// until it is killed; told 's' on its pipe, it switches to 160 x 120.
class Writer {
public:
    Writer(int width, int height, int fps) {
        int ready[2], command[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(command), 0);
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(command[1]);
            _exit(Run(ready[1], command[0], width, height, fps));
        }
        close(ready[1]);
        close(command[0]);
        m_ready = ready[0];
        m_command = command[1];
        EXPECT_TRUE(WaitReady());
    }
    ~Writer() { Stop(); }
    bool SwitchSize() { return write(m_command, "s", 1) == 1 && WaitReady(); }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        close(m_ready);
        close(m_command);
        m_pid = -1;
    }

private:
    bool WaitReady() {
        char byte = 0;
        return read(m_ready, &byte, 1) == 1 && byte == 'r';
    }
    static bool SetSize(IBaseFilter* camera, int width, int height, int fps) {
        CComPtr<IAMStreamConfig> config;
        if (FAILED(PinOf(camera, PINDIR_OUTPUT)->QueryInterface(IID_IAMStreamConfig,
                                                               reinterpret_cast<void**>(&config))))
            return false;
        AM_MEDIA_TYPE* type = nullptr;
        if (FAILED(config->GetFormat(&type)) || type == nullptr) return false;
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        info->bmiHeader.biWidth = width;
        info->bmiHeader.biHeight = height;
        info->bmiHeader.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
        type->lSampleSize = info->bmiHeader.biSizeImage;
        info->AvgTimePerFrame = 10000000 / fps;
        const bool ok = SUCCEEDED(config->SetFormat(type));
        DeleteMediaType(type);
        return ok;
    }
    static int Run(int ready, int command, int width, int height, int fps) {
        CoInitialize(nullptr);
        CComPtr<IGraphBuilder> graph;
        DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        auto camera = Make(CLSID_DezoduTestCamera);
        CComPtr<IBaseFilter> dest;
        dest.Attach(CreateDestFilter());
        if (!graph || !camera || !dest) return 2;
        graph->AddFilter(camera, L"Camera");
        graph->AddFilter(dest, L"jvxDest");
        CComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        for (;;) {
            if (!SetSize(camera, width, height, fps)) return 3;
            if (graph->Connect(PinOf(camera, PINDIR_OUTPUT), PinOf(dest, PINDIR_INPUT)) != S_OK) return 4;
            if (FAILED(control->Run())) return 5;
            if (write(ready, "r", 1) != 1) return 6;
            char byte = 0;
            if (read(command, &byte, 1) != 1) return 0;
            control->Stop();
            graph->Disconnect(PinOf(camera, PINDIR_OUTPUT));
            graph->Disconnect(PinOf(dest, PINDIR_INPUT));
            width = 160;
            height = 120;
        }
    }

    pid_t m_pid = -1;
    int m_ready = -1;
    int m_command = -1;
};

// A plain PipeWire consumer of the node, written on libpipewire: keeps every format it is
// given and the byte size of every picture, with its time stamp and sequence number (the
// header meta, asked for with `headerMeta`) and when it arrived (CLOCK_MONOTONIC). Linked to
// the node by hand as pipewiresrc is.
class StreamClient {
public:
    struct Picture {
        std::uint32_t bytes = 0;
        bool stamped = false;
        std::int64_t pts = 0;
        std::uint64_t seq = 0;
        std::uint64_t arrival = 0;
    };

    explicit StreamClient(const std::string& name, bool headerMeta = false)
        : m_consumer(name,
                     {[this](const spa_buffer& picture) {
                          Picture seen;
                          seen.arrival = CCamPipeWireBridge::MonotonicNow();
                          seen.bytes = picture.datas[0].chunk->size;
                          if (const auto* header = static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(
                                  &picture, SPA_META_Header, sizeof(spa_meta_header)))) {
                              seen.stamped = true;
                              seen.pts = header->pts;
                              seen.seq = header->seq;
                          }
                          std::lock_guard guard(m_lock);
                          m_pictures.push_back(seen);
                      },
                      [this](const spa_pod& format) {
                          spa_video_info_raw info{};
                          if (spa_format_video_raw_parse(&format, &info) < 0) return;
                          std::lock_guard guard(m_lock);
                          m_formats.emplace_back(static_cast<int>(info.size.width),
                                                 static_cast<int>(info.size.height));
                      }},
                     headerMeta) {}
    bool Connected() const { return m_consumer.Connected(); }
    bool LinkFrom(const std::string& output) const { return m_consumer.LinkFrom(output); }
    std::vector<std::pair<int, int>> Formats() {
        std::lock_guard guard(m_lock);
        return m_formats;
    }
    std::vector<std::uint32_t> Pictures() {
        std::lock_guard guard(m_lock);
        std::vector<std::uint32_t> sizes;
        for (const auto& picture : m_pictures) sizes.push_back(picture.bytes);
        return sizes;
    }
    std::vector<Picture> Stamps() {
        std::lock_guard guard(m_lock);
        return m_pictures;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<int, int>> m_formats;
    std::vector<Picture> m_pictures;
    testing_support::PipeWireConsumer m_consumer;  // last: it ends before what it fills
};

// What the owner window titled "Doviv" hears, kept as the main program keeps it.
struct Owner {
    static inline CCamClients* clients = nullptr;
    static inline std::vector<std::pair<UINT, CCamClients::Client>>* heard = nullptr;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        const auto camera = reinterpret_cast<HWND>(wParam);
        if (message == WM_CAM_OPENED && clients->OnOpened(camera)) heard->emplace_back(message, *clients->Find(camera));
        if (message == WM_CAM_CLOSED)
            if (auto client = clients->OnClosed(camera)) heard->emplace_back(message, *client);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

class PipeWireBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestCameraSettings settings;
        settings.motion = false;  // the same picture in every frame
        ASSERT_TRUE(settings.Save());
        auto run = testing_support::ProgramRun::Of(DOVIVCAM_GRAB, {"--register"});
        ASSERT_EQ(run.status, 0) << run.err;
    }

    // The daemon of this test, in its private runtime folder.
    std::unique_ptr<PipeWireDaemon> StartDaemon() {
        auto daemon = std::make_unique<PipeWireDaemon>(m_dir.Path() / "pipewire.log");
        EXPECT_TRUE(daemon->Ready()) << "pipewire cannot be started (Debian pipewire, see scripts/setup)\n"
                                     << daemon->Log();
        return daemon;
    }

    std::unique_ptr<Child> StartBridge() {
        return std::make_unique<Child>(std::vector<std::string>{DOVIVCAM_PIPEWIRE}, m_dir.Path() / "bridge.log");
    }

    // A pipewiresrc that reads `buffers` pictures of `format` from the node into `file`,
    // linked to the node by hand (no session manager runs here).
    std::unique_ptr<Child> Consume(const std::string& name, const std::string& format, int buffers,
                                   const fs::path& file) {
        auto consumer = std::make_unique<Child>(
            PipeWireDaemon::CameraReader(name, "video/x-raw,format=" + format, buffers, file),
            m_dir.Path() / (name + ".log"));
        bool linked = false;
        WaitFor([&] {
            linked = PipeWireDaemon::Link("dezodu:out_0", name + ":in_0");
            return linked || consumer->Ended();
        });
        EXPECT_TRUE(linked) << consumer->Output();
        return consumer;
    }

    testing_support::TempDir m_dir;
};

TEST_F(PipeWireBridgeTest, OffersTheWritersFramesToPipeWireConsumers) {
    auto daemon = StartDaemon();
    CCamClients clients;
    std::vector<std::pair<UINT, CCamClients::Client>> heard;
    Owner::clients = &clients;
    Owner::heard = &heard;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Owner::Proc;
    windowClass.lpszClassName = L"TestCamOwner";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND owner = CreateWindowExW(0, L"TestCamOwner", kCamOwnerTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);

    std::vector<BYTE> expected = testing_support::TestCameraStill();
    ASSERT_EQ(expected.size(), 320u * 240u * 3u);
    CCamLogo::Overlay(expected.data(), 320, 240, 320 * 3, true);

    auto writer = std::make_unique<Writer>(320, 240, 20);
    auto bridge = StartBridge();
    ASSERT_TRUE(WaitFor([&] { return bridge->Said("\"Dezodu\": 320x240 at 20/1") || bridge->Ended(); }))
        << bridge->Output();
    const std::string nodes = PipeWireDaemon::Nodes();
    EXPECT_NE(nodes.find("node.description = \"Dezodu\""), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("media.class = \"Video/Source\""), std::string::npos) << nodes;

    // The picture is the writer's, at its size and rate.
    const fs::path frames = m_dir.Path() / "frames.bgrx";
    auto consumer = Consume("dezodu-test-consumer", "BGRx", 5, frames);
    ASSERT_TRUE(WaitFor([&] { return consumer->Ended(); })) << consumer->Output();
    EXPECT_EQ(consumer->Status(), 0) << consumer->Output();
    const std::string caps = consumer->Output();
    EXPECT_NE(caps.find("format=(string)BGRx, width=(int)320, height=(int)240, framerate=(fraction)20/1"),
              std::string::npos)
        << caps;
    const std::string bytes = ReadFile(frames);
    ASSERT_EQ(bytes.size(), 5u * 320 * 240 * 4);
    std::vector<std::uint8_t> want(CCamFrameConverter::FrameBytes(CCamFrameConverter::Format::Bgrx, 320, 240));
    CCamFrameConverter::Convert(CCamFrameConverter::Format::Bgrx, expected.data(), 320, 240, want.data());
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(bytes.compare(static_cast<size_t>(frame) * want.size(), want.size(),
                                reinterpret_cast<const char*>(want.data()), want.size()),
                  0)
            << "frame " << frame;

    // The owner window heard of the consumer: its application name and process id, both ways.
    ASSERT_TRUE(WaitFor([&] { return heard.size() >= 2; })) << bridge->Output();
    EXPECT_EQ(heard[0].first, WM_CAM_OPENED);
    EXPECT_EQ(heard[0].second.moduleName, L"gst-launch-1.0");
    EXPECT_EQ(heard[0].second.processId, static_cast<DWORD>(consumer->Pid()));
    EXPECT_EQ(heard[1].first, WM_CAM_CLOSED);
    EXPECT_EQ(heard[1].second.processId, static_cast<DWORD>(consumer->Pid()));

    // A YUV consumer.
    const fs::path yuv = m_dir.Path() / "frames.i420";
    consumer = Consume("dezodu-test-yuv", "I420", 2, yuv);
    ASSERT_TRUE(WaitFor([&] { return consumer->Ended(); })) << consumer->Output();
    EXPECT_NE(consumer->Output().find("format=(string)I420, width=(int)320, height=(int)240"), std::string::npos)
        << consumer->Output();
    EXPECT_EQ(ReadFile(yuv).size(), 2u * 320 * 240 * 3 / 2);

    // The writer's new size reaches the next consumer; the node stayed up.
    ASSERT_TRUE(writer->SwitchSize());
    ASSERT_TRUE(WaitFor([&] { return bridge->Said("\"Dezodu\": 160x120 at 20/1") || bridge->Ended(); }))
        << bridge->Output();
    EXPECT_FALSE(bridge->Said("withdrawn")) << bridge->Output();
    consumer = Consume("dezodu-test-small", "BGRx", 2, m_dir.Path() / "small.bgrx");
    ASSERT_TRUE(WaitFor([&] { return consumer->Ended(); })) << consumer->Output();
    EXPECT_NE(consumer->Output().find("width=(int)160, height=(int)120, framerate=(fraction)20/1"),
              std::string::npos)
        << consumer->Output();

    // The node goes when the writer stops.
    writer->Stop();
    EXPECT_TRUE(WaitFor([&] { return PipeWireDaemon::Nodes().find("\"Dezodu\"") == std::string::npos; }))
        << PipeWireDaemon::Nodes();
    EXPECT_TRUE(bridge->Said("withdrawn from PipeWire")) << bridge->Output();
    EXPECT_EQ(bridge->Stop(), 0) << bridge->Output();
    DestroyWindow(owner);
    // The bridge read every frame, but what the camera keeps for the next program is the
    // writer's frame time (20 fps), not the shortest one the bridge read at.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    LONGLONG saved = 0;
    DWORD size = sizeof saved, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, L"sample", nullptr, &type, reinterpret_cast<BYTE*>(&saved), &size), ERROR_SUCCESS);
    EXPECT_EQ(saved, 500000);
    RegCloseKey(key);
}

// The bridge reads the camera (as a reader of the hand-over, which owns the camera's hidden
// window) only while a program streams from the node; here it is the only reader.
bool BridgeReadsTheCamera() { return FindWindowW(kCamReaderClass, kCamReaderTitle) != nullptr; }

TEST_F(PipeWireBridgeTest, ReadsTheCameraOnlyWhileAProgramStreams) {
    auto daemon = StartDaemon();
    Writer writer(320, 240, 20);
    auto bridge = StartBridge();
    ASSERT_TRUE(WaitFor([&] { return bridge->Said("\"Dezodu\": 320x240 at 20/1") || bridge->Ended(); }))
        << bridge->Output();
    // Offered, with no program streaming: the writer hands the bridge no frame.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_FALSE(BridgeReadsTheCamera()) << bridge->Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(bridge->Said("reads the camera")) << bridge->Output();

    // A program that comes later gets the writer's frames.
    const fs::path frames = m_dir.Path() / "late.bgrx";
    auto consumer = Consume("dezodu-late-consumer", "BGRx", 3, frames);
    ASSERT_TRUE(WaitFor([&] { return consumer->Ended(); })) << consumer->Output();
    EXPECT_EQ(consumer->Status(), 0) << consumer->Output();
    EXPECT_EQ(ReadFile(frames).size(), 3u * 320 * 240 * 4);
    EXPECT_TRUE(bridge->Said("reads the camera at 320x240")) << bridge->Output();

    // When it has gone, the camera is let go again; the node stays.
    EXPECT_TRUE(WaitFor([&] { return !BridgeReadsTheCamera(); })) << bridge->Output();
    EXPECT_TRUE(WaitFor([&] { return bridge->Said("stopped reading the camera"); })) << bridge->Output();
    EXPECT_NE(PipeWireDaemon::Nodes().find("node.description = \"Dezodu\""), std::string::npos)
        << PipeWireDaemon::Nodes();
    EXPECT_EQ(bridge->Stop(), 0) << bridge->Output();
}

// A program that streams while the writer changes its size goes on with the new size: the
// node's format is negotiated anew and the pictures that follow have the new size. Seen by a
// plain libpipewire consumer, which keeps the formats it is given (GStreamer's pipewiresrc of
// this Debian release tells no new caps for a format negotiated anew).
TEST_F(PipeWireBridgeTest, AStreamingProgramGoesOnAtTheWritersNewSize) {
    auto daemon = StartDaemon();
    Writer writer(320, 240, 20);
    auto bridge = StartBridge();
    ASSERT_TRUE(WaitFor([&] { return bridge->Said("\"Dezodu\": 320x240 at 20/1") || bridge->Ended(); }))
        << bridge->Output();
    const size_t large = 320 * 240 * 4, small = 160 * 120 * 4;
    StreamClient client("dezodu-test-client");
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(WaitFor([&] { return client.LinkFrom("dezodu:out_0"); })) << PipeWireDaemon::Nodes();
    ASSERT_TRUE(WaitFor([&] { return client.Pictures().size() >= 2; })) << bridge->Output();
    ASSERT_TRUE(writer.SwitchSize());

    ASSERT_TRUE(WaitFor([&] {
        const auto pictures = client.Pictures();
        return std::count(pictures.begin(), pictures.end(), small) >= 3;
    })) << bridge->Output();
    const auto formats = client.Formats();
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats.front(), std::make_pair(320, 240));
    EXPECT_EQ(formats.back(), std::make_pair(160, 120));
    const auto pictures = client.Pictures();
    EXPECT_EQ(pictures.front(), large);
    EXPECT_EQ(pictures.back(), small);
    // Whole pictures only: the large ones first, then the small ones.
    const auto firstSmall = std::find(pictures.begin(), pictures.end(), small);
    EXPECT_TRUE(std::all_of(pictures.begin(), firstSmall, [&](std::uint32_t size) { return size == large; }));
    EXPECT_TRUE(std::all_of(firstSmall, pictures.end(), [&](std::uint32_t size) { return size == small; }));
    EXPECT_TRUE(bridge->Said("reads the camera at 160x120")) << bridge->Output();
    EXPECT_FALSE(bridge->Said("withdrawn")) << bridge->Output();
    EXPECT_EQ(bridge->Stop(), 0) << bridge->Output();
}

// Every picture carries the time the bridge took it on PipeWire's clock (CLOCK_MONOTONIC)
// and its number: both grow from picture to picture, and no picture is stamped before the
// writer ran or after it arrived.
TEST_F(PipeWireBridgeTest, PicturesCarryTheirTimeAndNumberInOrder) {
    auto daemon = StartDaemon();
    const std::uint64_t before = CCamPipeWireBridge::MonotonicNow();
    Writer writer(320, 240, 20);
    auto bridge = StartBridge();
    ASSERT_TRUE(WaitFor([&] { return bridge->Said("\"Dezodu\": 320x240 at 20/1") || bridge->Ended(); }))
        << bridge->Output();
    StreamClient client("dezodu-test-stamps", /*headerMeta=*/true);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(WaitFor([&] { return client.LinkFrom("dezodu:out_0"); })) << PipeWireDaemon::Nodes();
    ASSERT_TRUE(WaitFor([&] { return client.Stamps().size() >= 10; })) << bridge->Output();
    const auto pictures = client.Stamps();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto& picture = pictures[i];
        ASSERT_TRUE(picture.stamped) << "picture " << i;
        EXPECT_EQ(picture.bytes, 320u * 240 * 4) << "picture " << i;
        EXPECT_GE(static_cast<std::uint64_t>(picture.pts), before) << "picture " << i;
        EXPECT_LE(static_cast<std::uint64_t>(picture.pts), picture.arrival) << "picture " << i;
        if (i == 0) continue;
        EXPECT_GT(picture.pts, pictures[i - 1].pts) << "picture " << i;
        EXPECT_GT(picture.seq, pictures[i - 1].seq) << "picture " << i;
    }
    EXPECT_EQ(bridge->Stop(), 0) << bridge->Output();
}

// Started by the main program, the bridge ends by itself when the main program has ended
// without ending it (killed, or crashed).
TEST_F(PipeWireBridgeTest, EndsWhenTheProgramThatStartedItHasEnded) {
    Child owner({"sleep", "60"}, m_dir.Path() / "owner.log");
    ASSERT_GT(owner.Pid(), 0);
    Child bridge({DOVIVCAM_PIPEWIRE, "--owner", std::to_string(owner.Pid())}, m_dir.Path() / "bridge.log");
    ASSERT_TRUE(WaitFor([&] { return bridge.Said("no PipeWire daemon answers") || bridge.Ended(); }))
        << bridge.Output();
    ASSERT_FALSE(bridge.Ended()) << bridge.Output();
    owner.Stop();
    ASSERT_TRUE(WaitFor([&] { return bridge.Ended(); })) << bridge.Output();
    EXPECT_EQ(bridge.Status(), 0) << bridge.Output();
    EXPECT_TRUE(bridge.Said("the program that started it has ended")) << bridge.Output();
}

// Without a daemon the bridge says so once, runs on, and offers the camera once one runs.
TEST_F(PipeWireBridgeTest, AMissingDaemonIsToldOnceAndIsNoError) {
    Writer writer(320, 240, 20);
    auto bridge = StartBridge();
    ASSERT_TRUE(WaitFor([&] { return bridge->Said("no PipeWire daemon answers") || bridge->Ended(); }))
        << bridge->Output();
    EXPECT_FALSE(bridge->Ended()) << bridge->Output();
    auto daemon = StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return bridge->Said("\"Dezodu\": 320x240") || bridge->Ended(); })) << bridge->Output();
    const std::string log = bridge->Output();
    EXPECT_EQ(log.find("no PipeWire daemon answers"), log.rfind("no PipeWire daemon answers")) << log;
    EXPECT_NE(log.find("connected to the PipeWire daemon"), std::string::npos) << log;
    EXPECT_EQ(bridge->Stop(), 0) << log;
}

}  // namespace
