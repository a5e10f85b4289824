// dezodu-pipeline: runs the frame pipeline without windows on screen. The frames, with the
// accessory drawn and the code strip stamped, go to the virtual camera readers of other
// programs (for example dovivcam-grab).
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jovixserv/pipeline/FramePipeline.h"

namespace {

constexpr const char* kProgram = "dezodu-pipeline";

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "Runs camera -> transform (face tracking, accessory, code strip) -> hand-over to the\n"
                 "virtual camera \"Dezodu\", until the time is up or SIGINT/SIGTERM arrives.\n"
                 "  --camera NAME      video input device by its name (default \"%s\")\n"
                 "  --accessory FOLDER accessory folder to put on (default: the red nose,\n"
                 "                     %s)\n"
                 "  --no-accessory     put no accessory on\n"
                 "  --size WxH         frame size (default 320x240)\n"
                 "  --fps N            frames per second (default 15)\n"
                 "  --seconds S        stop after S seconds (default: run until stopped)\n"
                 "  --list-cameras     list the video input devices and end\n"
                 "  --help             show this text\n",
                 kProgram, CFramePipeline::kTestCamera, DEZODU_PIPELINE_ACCESSORY);
}

bool ParseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseSeconds(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && value > 0 && value <= 1e7;
}

bool ParseSize(const char* text, int& width, int& height) {
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    const std::string w(text, x);
    return ParseInt(w.c_str(), 2, 1920, width) && ParseInt(x + 1, 2, 1080, height);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CFramePipeline::Options options;
    options.accessory = DEZODU_PIPELINE_ACCESSORY;
    double seconds = 0;  // 0: until stopped
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* text = nullptr;
        if (argument == "--help" || argument == "-h") {
            Usage(stdout);
            return 0;
        } else if (argument == "--list-cameras") {
            for (const std::string& name : CFramePipeline::CameraNames()) std::printf("%s\n", name.c_str());
            return 0;
        } else if (argument == "--camera") {
            if (!value(text) || *text == '\0') return UsageError("--camera needs a device name");
            options.camera = text;
        } else if (argument == "--accessory") {
            if (!value(text) || *text == '\0') return UsageError("--accessory needs a folder");
            options.accessory = text;
        } else if (argument == "--no-accessory") {
            options.accessory.clear();
        } else if (argument == "--size") {
            if (!value(text) || !ParseSize(text, options.width, options.height))
                return UsageError("--size needs WIDTHxHEIGHT, from 2x2 to 1920x1080");
        } else if (argument == "--fps") {
            if (!value(text) || !ParseInt(text, 1, 250, options.framesPerSecond))
                return UsageError("--fps needs a whole number from 1 to 250");
        } else if (argument == "--seconds") {
            if (!value(text) || !ParseSeconds(text, seconds)) return UsageError("--seconds needs a positive number");
        } else {
            return UsageError("unknown argument \"" + argument + "\"");
        }
    }

    // SIGINT and SIGTERM are taken by this thread only (every thread started later inherits
    // the mask), so the graph is stopped in order instead of the process dying mid-frame.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CFramePipeline pipeline;
    std::string error;
    if (FAILED(pipeline.Start(options, error))) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    std::printf("%s: running: camera \"%s\", %d x %d at %d frames/s, accessory %s\n", kProgram,
                options.camera.c_str(), options.width, options.height, options.framesPerSecond,
                pipeline.AccessoryName().empty() ? "none" : ("\"" + pipeline.AccessoryName() + "\"").c_str());
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    const auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int status = 0;
    bool faceFound = false;
    for (;;) {
        auto wait = std::chrono::milliseconds(50);
        if (seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            wait = std::min(wait, left);
        }
        timespec timeout{0, static_cast<long>(wait.count()) * 1000000L};
        const int signal = sigtimedwait(&stopSignals, nullptr, &timeout);
        if (signal == SIGINT || signal == SIGTERM) {
            std::printf("%s: %s received, stopping\n", kProgram, signal == SIGINT ? "SIGINT" : "SIGTERM");
            break;
        }
        if (!pipeline.PumpEvents(error)) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            status = 1;
            break;
        }
        // The transform filter samples this every 1.5 s.
        if (pipeline.IsFaceFound() != faceFound) {
            faceFound = !faceFound;
            std::printf("%s: face %s\n", kProgram, faceFound ? "found" : "lost");
            std::fflush(stdout);
        }
    }
    pipeline.Stop();
    const double ran = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%s: stopped after %.1f s\n", kProgram, ran);
    return status;
}
