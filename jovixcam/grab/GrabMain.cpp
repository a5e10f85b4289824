// dovivcam-grab: opens the virtual camera "Dezodu" through the system device enumerator,
// runs it into a sample grabber and writes the first N frames as PNG files.
//
//   dovivcam-grab [--count N] [--out FOLDER] [--timeout SECONDS] [--fps N] [--device NAME]
//                 [--wait-for-writer]
//   dovivcam-grab --register | --unregister     (the plug-in beside this program)
//
// Exit codes: 0 all frames written; 1 a run-time failure (no camera, not all frames in
// time, a file that is there already or cannot be written) or an end asked by SIGTERM or
// SIGINT (the frames that arrived are written, and the program ends in order, leaving
// nothing of its own in the runtime folder); 2 a usage error.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/CommandLine.h"
#include "jovixcam/grab/FrameCollector.h"
#include "jovixcam/grab/FrameWriter.h"
#include "jovixcam/grab/VideoDeviceByName.h"
#include "jovixcam/grab/WriterWatch.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/InprocServer.h"
#include "platform/dshow/DShow.h"
#include "platform/kernel/Text.h"
#include "platform/user/Messages.h"

namespace {

// The signal that asked the program to end (0: none).
volatile sig_atomic_t g_endSignal = 0;

void OnEndSignal(int signal) { g_endSignal = signal; }

void CatchEndSignals() {
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

struct Options {
    int count = 10;
    std::string folder = ".";
    double timeoutSeconds = 10;
    double framesPerSecond = 0;  // 0: every frame the writer publishes
    std::string device = "Dezodu";
    bool waitForWriter = false;  // when the camera's writer ends, wait for a new one
    bool registerPlugin = false;
    bool unregisterPlugin = false;
};

// The plug-in beside this program: its own registration.
int RunRegistration(int direction) {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "dovivcam-grab: cannot find where this program is\n");
        return cli::kExitFailure;
    }
    const std::filesystem::path plugin = std::filesystem::path(std::string(self, static_cast<size_t>(length)))
                                             .parent_path() / "libdovivcam.so";
    void* module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "dovivcam-grab: cannot load %s: %s\n", plugin.c_str(), dlerror());
        return cli::kExitFailure;
    }
    auto function = reinterpret_cast<HRESULT (*)()>(
        dlsym(module, direction > 0 ? "DllRegisterServer" : "DllUnregisterServer"));
    const HRESULT hr = function != nullptr ? function() : E_FAIL;
    dlclose(module);
    if (FAILED(hr)) {
        std::fprintf(stderr, "dovivcam-grab: %s failed (0x%08X)\n", direction > 0 ? "registration" : "unregistration",
                     static_cast<unsigned>(hr));
        return cli::kExitFailure;
    }
    return 0;
}

// Asks the camera for `framesPerSecond`, or with 0 for the shortest frame time it takes, so
// that every frame the writer publishes passes at the writer's own rate.
bool AskFrameRate(IAMStreamConfig* config, double framesPerSecond) {
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(config->GetFormat(&type)) || type == nullptr) return false;
    auto* info = type->cbFormat >= sizeof(VIDEOINFOHEADER) ? reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)
                                                          : nullptr;
    REFERENCE_TIME frameTime = 0;
    if (framesPerSecond > 0) {
        frameTime = std::max<REFERENCE_TIME>(1, std::llround(10000000.0 / framesPerSecond));
    } else {
        AM_MEDIA_TYPE* capsType = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        if (SUCCEEDED(config->GetStreamCaps(0, &capsType, reinterpret_cast<BYTE*>(&caps))))
            frameTime = caps.MinFrameInterval;
        if (capsType != nullptr) DeleteMediaType(capsType);
    }
    bool ok = info != nullptr && frameTime > 0;
    if (ok) {
        info->AvgTimePerFrame = frameTime;
        ok = SUCCEEDED(config->SetFormat(type));
    }
    DeleteMediaType(type);
    return ok;
}

// Serves messages sent to this thread (the camera's window takes frames by WM_COPYDATA)
// while waiting for the frames; a signal to end stops the wait. The camera's writer is watched
// (when `watch` is given): its end stops the wait at once, unless the caller waits for a new
// writer; `endedBefore` is a writer the watch saw end before the wait. The answer is false
// when not all frames came; `ended` then names the writer that ended (0 when the time ran out).
bool WaitForFrames(CFrameCollector& collector, double seconds, CWriterWatch* watch, DWORD endedBefore,
                   bool waitForWriter, DWORD& ended) {
    ended = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    auto nextLook = std::chrono::steady_clock::now();
    for (;;) {
        if (collector.WaitAll(20)) return true;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        const auto now = std::chrono::steady_clock::now();
        if (watch != nullptr && now >= nextLook) {
            nextLook = now + std::chrono::milliseconds(100);
            const DWORD writer = endedBefore != 0 ? endedBefore : watch->Ended();
            endedBefore = 0;
            if (writer != 0) {
                if (!waitForWriter) {
                    ended = writer;
                    return false;
                }
                std::fprintf(stderr, "dovivcam-grab: the camera's writer (pid %u) ended; waiting for a new one\n",
                             static_cast<unsigned>(writer));
            }
        }
        if (g_endSignal != 0 || now >= deadline) return false;
    }
}

int Grab(const Options& options) {
    // Ended by a signal, the program stops its graph and leaves as at the end of its count.
    CatchEndSignals();
    std::error_code error;
    std::filesystem::create_directories(options.folder, error);
    if (!std::filesystem::is_directory(options.folder)) {
        std::fprintf(stderr, "dovivcam-grab: cannot make the folder %s%s%s\n", options.folder.c_str(),
                     error ? ": " : "", error ? error.message().c_str() : "");
        return cli::kExitFailure;
    }
    // Files are never overwritten: old frames are found before the camera is opened.
    const CFrameWriter writer(options.folder);
    const std::filesystem::path taken = writer.FirstTaken(options.count);
    if (!taken.empty()) {
        std::fprintf(stderr,
                     "dovivcam-grab: %s already exists (remove the old frames or choose another --out)\n",
                     taken.c_str());
        return cli::kExitFailure;
    }
    // The writer of our own camera is watched (another device has none of ours), and looked at
    // before the camera opens: once the camera's reader has seen a writer end, it lets the
    // header go, and a first look after that would find nothing to tell.
    const bool ownCamera = options.device == Options().device;
    CWriterWatch watch;
    const DWORD endedBefore = ownCamera ? watch.Ended() : 0;
    const std::string& deviceName = options.device;
    CComPtr<IBaseFilter> camera;
    const HRESULT opened = OpenVideoDeviceByName(platform::Utf8ToWide(options.device), &camera);
    if (FAILED(opened) || !camera) {
        if (opened == VFW_E_NOT_FOUND)
            std::fprintf(stderr, "dovivcam-grab: no video input device \"%s\" (is the virtual camera registered?)\n",
                         deviceName.c_str());
        else
            std::fprintf(stderr, "dovivcam-grab: cannot open the camera \"%s\" (0x%08X)\n", deviceName.c_str(),
                         static_cast<unsigned>(opened));
        return cli::kExitFailure;
    }

    // The frame rate asked of the camera; what it had is given back on the way out, since the
    // camera keeps the last one for the next program.
    CComPtr<IAMStreamConfig> config;
    camera->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
    struct RestoreRate {
        IAMStreamConfig* config = nullptr;
        AM_MEDIA_TYPE* before = nullptr;
        ~RestoreRate() {
            if (before == nullptr) return;
            config->SetFormat(before);
            DeleteMediaType(before);
        }
    } restore;
    if (config && SUCCEEDED(config->GetFormat(&restore.before)) && restore.before != nullptr) {
        restore.config = config;
        if (!AskFrameRate(config, options.framesPerSecond)) {
            std::fprintf(stderr, "dovivcam-grab: the camera \"%s\" does not take the frame rate\n",
                         deviceName.c_str());
            return cli::kExitFailure;
        }
    }

    CComPtr<IGraphBuilder> graph;
    CComPtr<ICaptureGraphBuilder2> builder;
    CComPtr<IBaseFilter> grabberFilter, sink;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    DShowCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, IID_ICaptureGraphBuilder2,
                        reinterpret_cast<void**>(&builder));
    DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabberFilter));
    DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
    CComPtr<ISampleGrabber> grabber;
    if (!graph || !builder || !grabberFilter || !sink ||
        FAILED(grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber)))) {
        std::fprintf(stderr, "dovivcam-grab: the media graph cannot be made\n");
        return cli::kExitFailure;
    }
    CMediaType wanted;
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    grabber->SetMediaType(&wanted);
    CFrameCollector collector(static_cast<size_t>(options.count));
    grabber->SetCallback(&collector, 1);
    builder->SetFiltergraph(graph);
    graph->AddFilter(camera, L"Camera");
    // The camera keeps its graph registered (and so alive) until it leaves it: let it leave on every way out.
    struct LeaveGraph {
        IGraphBuilder* graph;
        IBaseFilter* camera;
        ~LeaveGraph() { graph->RemoveFilter(camera); }
    } leave{graph, camera};
    graph->AddFilter(grabberFilter, L"SampleGrabber");
    graph->AddFilter(sink, L"Null renderer");
    HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, grabberFilter, sink);
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(hr)) hr = grabber->GetConnectedMediaType(&connected);
    const VIDEOINFOHEADER* info = SUCCEEDED(hr) ? VideoInfoOf(&connected) : nullptr;
    if (info == nullptr) {
        std::fprintf(stderr, "dovivcam-grab: the camera \"%s\" does not connect (0x%08X)\n", deviceName.c_str(),
                     static_cast<unsigned>(hr));
        FreeMediaType(connected);
        return cli::kExitFailure;
    }
    const VIDEOINFOHEADER format = *info;
    FreeMediaType(connected);

    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (!control || FAILED(control->Run())) {
        std::fprintf(stderr, "dovivcam-grab: the graph does not run\n");
        return cli::kExitFailure;
    }
    DWORD ended = 0;
    const bool all = WaitForFrames(collector, options.timeoutSeconds, ownCamera ? &watch : nullptr, endedBefore,
                                   options.waitForWriter, ended);
    control->Stop();
    grabber->SetCallback(nullptr, 1);
    const auto frames = collector.Take();

    int written = 0;
    for (const auto& frame : frames) {
        std::string why;
        if (!writer.Write(written + 1, frame, format, why)) {
            std::fprintf(stderr, "dovivcam-grab: %s\n", why.c_str());
            return cli::kExitFailure;
        }
        ++written;
    }
    if (!all && g_endSignal != 0) {
        std::fprintf(stderr, "dovivcam-grab: ended by %s after %d of %d frames\n",
                     g_endSignal == SIGINT ? "SIGINT" : "SIGTERM", written, options.count);
        return cli::kExitFailure;
    }
    if (ended != 0) {
        std::fprintf(stderr, "dovivcam-grab: the camera's writer (pid %u) ended; %d of %d frames arrived\n",
                     static_cast<unsigned>(ended), written, options.count);
        return cli::kExitFailure;
    }
    if (!all) {
        std::fprintf(stderr, "dovivcam-grab: %d of %d frames arrived within %g s (is the main program publishing?)\n",
                     written, options.count, options.timeoutSeconds);
        return cli::kExitFailure;
    }
    std::printf("dovivcam-grab: %d frames of %dx%d written to %s\n", written,
                static_cast<int>(format.bmiHeader.biWidth), static_cast<int>(std::labs(format.bmiHeader.biHeight)),
                options.folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    cli::CommandLine commandLine(
        "dovivcam-grab",
        {"[--count N] [--out FOLDER] [--timeout SECONDS] [--fps N] [--device NAME] [--wait-for-writer]",
         "--register | --unregister"},
        "Opens the virtual camera \"Dezodu\" (or another video input device) and writes its first\n"
        "frames as PNG files frame-0001.png, frame-0002.png, ... A file already at one of those names\n"
        "is an error: nothing is overwritten, and symbolic links are never followed.");
    commandLine
        .Integer("--count", "N", "how many frames to write (default " + std::to_string(options.count) + ")",
                 options.count, 1, 100000, "a number of frames")
        .Text("--out", "FOLDER", "where the files go, made when missing (default: the current folder)",
              options.folder)
        .Number("--timeout", "SECONDS", "how long to wait for the frames (default 10)",
                options.timeoutSeconds, 0, 86400, "a number of seconds")
        .Number("--fps", "N",
                "frames per second to ask of the camera (default: every frame the\nmain program publishes)",
                options.framesPerSecond, 0, 255, "a frame rate")
        .Text("--device", "NAME", "the video input device by its name (default \"" + options.device + "\")",
              options.device)
        .Flag("--wait-for-writer",
              "when the camera's writer ends, wait for a new one (until the time-out)\ninstead of stopping",
              options.waitForWriter)
        .Flag("--register", "register the virtual camera (libdovivcam.so beside this program) for this user",
              options.registerPlugin)
        .Flag("--unregister", "undo --register", options.unregisterPlugin)
        .Note(
            "Exit status: 0 all frames written; 1 a run-time failure (no camera, not all frames in\n"
            "time, a file that is there already or cannot be written); 2 a usage error.");
    if (const auto exit = commandLine.Parse(argc, argv)) return *exit;
    if (options.registerPlugin && options.unregisterPlugin)
        return commandLine.UsageError("--register and --unregister exclude each other");
    const HRESULT initialised = CoInitialize(nullptr);
    const int result = options.registerPlugin     ? RunRegistration(1)
                       : options.unregisterPlugin ? RunRegistration(-1)
                                                  : Grab(options);
    if (SUCCEEDED(initialised)) CoUninitialize();
    return result;
}
