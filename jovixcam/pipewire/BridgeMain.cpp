// dovivcam-pipewire: offers the virtual camera "Dezodu" to PipeWire, so that every program
// that finds cameras through PipeWire (desktops, browsers through the camera portal, video
// tools) lists it, while the main program publishes frames. Runs until ended (SIGTERM or
// SIGINT). A missing PipeWire daemon is told once and is no error.
//
//   dovivcam-pipewire [--device NAME]
//
// Exit codes: 0 ended; 2 a usage error.
#include <signal.h>

#include <atomic>
#include <cstdio>

#include "cli/CommandLine.h"
#include "jovixcam/pipewire/CamPipeWireBridge.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Text.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

namespace {

std::atomic<bool> g_quit{false};

void OnSignal(int) { g_quit = true; }

}  // namespace

int main(int argc, char** argv) {
    std::string device = "Dezodu";
    cli::CommandLine commandLine(
        "dovivcam-pipewire", {"[--device NAME]"},
        "Offers the virtual camera \"Dezodu\" to PipeWire as the video source \"Dezodu\" while the\n"
        "main program publishes frames. Runs until it is ended.");
    commandLine.Text("--device", "NAME", "the video input device to offer (default \"" + device + "\")", device)
        .Note("Exit status: 0 ended; 2 a usage error.");
    if (const auto exit = commandLine.Parse(argc, argv)) return *exit;

    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    const HRESULT initialised = CoInitialize(nullptr);
    {
        CCamPipeWireBridge::Options options;
        options.device = platform::Utf8ToWide(device);
        options.log = [](const std::string& line) { std::fprintf(stderr, "dovivcam-pipewire: %s\n", line.c_str()); };
        CCamPipeWireBridge bridge(std::move(options));
        while (!g_quit) {
            bridge.Tick(CCamPipeWireBridge::MonotonicNow());
            // The camera's and the consumers' windows are served here.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
    }
    if (SUCCEEDED(initialised)) CoUninitialize();
    return 0;
}
