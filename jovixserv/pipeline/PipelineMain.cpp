// dezodu-pipeline: runs the frame pipeline without windows on screen. The frames, with the
// accessory drawn and the code strip stamped, go to the virtual camera readers of other
// programs (for example dovivcam-grab).
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/CommandLine.h"
#include "jovixserv/pipeline/FramePipeline.h"
#include "platform/dshow/DShowErrors.h"

namespace {

constexpr const char* kProgram = "dezodu-pipeline";

}  // namespace

// After a successful start the loop has three ways out: the time is up, a signal arrives, or the
// stream ends by itself. They share the same shutdown, and only the last makes the exit status a
// failure.
int main(int argc, char** argv) {
    CFramePipeline::Options options;
    // Set before the options are declared, because the help text quotes the current values as
    // defaults; the same holds for the size text below.
    options.accessory = DEZODU_PIPELINE_ACCESSORY;
    double seconds = 0;  // 0: until stopped
    bool noAccessory = false, listCameras = false;
    const std::string defaultSize = std::to_string(options.width) + "x" + std::to_string(options.height);
    cli::CommandLine commandLine(
        kProgram, {"[options]"},
        "Runs camera -> transform (face tracking, accessory, code strip) -> hand-over to the\n"
        "virtual camera \"Dezodu\", until the time is up or SIGINT/SIGTERM arrives.");
    commandLine
        .Text("--camera", "NAME", "video input device by its name (default \"" + options.camera + "\")",
              options.camera)
        .Text("--accessory", "FOLDER",
              "accessory folder to put on (default: the red nose,\n" + options.accessory + ")",
              options.accessory)
        .Flag("--no-accessory", "put no accessory on", noAccessory)
        .Size("--size",
              "frame size; the camera must offer it (default " + defaultSize +
                  ",\nor the nearest the camera gives)",
              options.width, options.height, 2, 2, 1920, 1080)
        .Integer("--fps", "N", "frames per second (default " + std::to_string(options.framesPerSecond) + ")",
                 options.framesPerSecond, 1, 250, "a frame rate")
        .Number("--seconds", "S", "stop after S seconds (default: run until stopped)", seconds, 0, 1e7,
                "a number of seconds")
        .Flag("--list-cameras", "list the video input devices and end", listCameras)
        .Note(
            "Exit status: 0 when stopped by its time or a signal, 1 on a run-time failure, 2 on a usage\n"
            "error (a wrong option, or a size the camera does not offer).");
    // A value from the parser ends the program with that status, before any camera is touched.
    if (const auto exit = commandLine.Parse(argc, argv)) return *exit;
    if (listCameras) {
        for (const std::string& name : CFramePipeline::CameraNames()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (noAccessory) options.accessory.clear();
    // Giving the option is what counts, not its value: "--size 320x240" equals the default but
    // still demands exactly that size.
    options.exactSize = commandLine.Given("--size");

    // SIGINT and SIGTERM are taken by this thread only (every thread started later inherits
    // the mask), so the graph is stopped in order instead of the process dying mid-frame.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // sigtimedwait below needs the signals blocked; otherwise their default action would end the
    // process before they could be collected.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CFramePipeline pipeline;
    std::string error;
    const HRESULT hr = pipeline.Start(options, error);
    if (FAILED(hr)) {
        // A size the camera does not offer is the user's choice to mend, as a wrong option is.
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        // The same code without --size is not the user's choice of size, so it ends as a run-time
        // failure.
        if (hr == VFW_E_INVALIDMEDIATYPE && options.exactSize) {
            // A fresh Options supplies the default size, since the one in use now holds what the
            // user asked for.
            std::fprintf(stderr,
                         "Choose a --size from that list, or leave --size out for the size nearest %dx%d.\n",
                         CFramePipeline::Options().width, CFramePipeline::Options().height);
            return cli::kExitUsage;
        }
        return cli::kExitFailure;
    }
    std::printf("%s: running: camera \"%s\", %d x %d at %d frames/s, accessory %s\n", kProgram,
                options.camera.c_str(), pipeline.FrameWidth(), pipeline.FrameHeight(),
                options.framesPerSecond,
                pipeline.AccessoryName().empty() ? "none" : ("\"" + pipeline.AccessoryName() + "\"").c_str());
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for this line
    // might not see it until much later.
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    // The steady clock does not jump when the system time is changed. Counting starts after Start,
    // so building the graph does not use up the requested seconds.
    const Clock::time_point started = Clock::now();
    // With 0 seconds the deadline equals the start, but the loop does not look at it then.
    const auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int status = 0;
    bool faceFound = false;
    for (;;) {
        // The wait also paces the loop: signals wake it at once, while graph events and the face
        // state are looked at about 20 times a second.
        auto wait = std::chrono::milliseconds(50);
        if (seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The remainder is cut to whole milliseconds, so less than 1 ms left counts as
            // finished.
            if (left.count() <= 0) break;
            wait = std::min(wait, left);
        }
        // At most 50 ms, or 50000000 ns, which stays below the full second that the nanosecond
        // field may not reach.
        timespec timeout{0, static_cast<long>(wait.count()) * 1000000L};
        // A timeout returns -1, which matches neither signal, and the loop goes on to the events.
        const int signal = sigtimedwait(&stopSignals, nullptr, &timeout);
        if (signal == SIGINT || signal == SIGTERM) {
            std::printf("%s: %s received, stopping\n", kProgram, signal == SIGINT ? "SIGINT" : "SIGTERM");
            break;
        }
        if (!pipeline.PumpEvents(error)) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            status = cli::kExitFailure;
            break;
        }
        // The transform filter samples this every 1.5 s.
        if (pipeline.IsFaceFound() != faceFound) {
            // The two values differ here, so flipping the flag makes it equal to the state just
            // read. It starts as false, so nothing is printed until a face is first found.
            faceFound = !faceFound;
            std::printf("%s: face %s\n", kProgram, faceFound ? "found" : "lost");
            std::fflush(stdout);
        }
    }
    // Stopped explicitly so that the closing line is printed after the shutdown and its time
    // includes it; the destructor's later call finds nothing left to do.
    pipeline.Stop();
    const double ran = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%s: stopped after %.1f s\n", kProgram, ran);
    return status;
}
