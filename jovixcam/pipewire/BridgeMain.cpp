// dovivcam-pipewire: offers the virtual camera "Dezodu" to PipeWire, so that every program
// that finds cameras through PipeWire (desktops, browsers through the camera portal, video
// tools) lists it, while the main program publishes frames. The main program starts it;
// it runs until ended (SIGTERM or SIGINT) or, with --owner, until that process has ended.
// It runs once per user: a second start says so and ends. A missing PipeWire daemon is told
// once and is no error.
//
//   dovivcam-pipewire [--device NAME] [--owner PID]
//
// Exit codes: 0 ended; 2 a usage error.
#include <signal.h>

#include <atomic>
#include <cstdio>

#include "cli/CommandLine.h"
#include "jovixcam/pipewire/CamPipeWireBridge.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Text.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

namespace {

std::atomic<bool> g_quit{false};

void OnSignal(int) { g_quit = true; }

// The one bridge of this user: held while it runs (a bridge that ended any way lets go).
constexpr wchar_t kInstanceMutex[] = L"dovivcam-pipewire instance";

}  // namespace

int main(int argc, char** argv) {
    std::string device = "Dezodu";
    int owner = 0;
    cli::CommandLine commandLine(
        "dovivcam-pipewire", {"[--device NAME] [--owner PID]"},
        "Offers the virtual camera \"Dezodu\" to PipeWire as the video source \"Dezodu\" while the\n"
        "main program publishes frames. Runs until it is ended. The main program starts it itself.");
    commandLine.Text("--device", "NAME", "the video input device to offer (default \"" + device + "\")", device)
        .Integer("--owner", "PID", "end when this process has ended (the main program that started it)", owner, 1,
                 0x7FFFFFFF)
        .Note("Exit status: 0 ended (also when another dovivcam-pipewire runs already); 2 a usage error.");
    if (const auto exit = commandLine.Parse(argc, argv)) return *exit;
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    HANDLE instance = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    const DWORD taken = instance != nullptr ? WaitForSingleObject(instance, 0) : WAIT_FAILED;
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED_0) {
        std::fputs("dovivcam-pipewire: another dovivcam-pipewire offers the camera already; this one ends\n", stderr);
        if (instance != nullptr) CloseHandle(instance);
        return 0;
    }
    HANDLE ownerProcess = owner != 0 ? OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(owner)) : nullptr;
    if (owner != 0 && ownerProcess == nullptr) {
        std::fprintf(stderr, "dovivcam-pipewire: process %d, which started it, has ended\n", owner);
        ReleaseMutex(instance);
        CloseHandle(instance);
        return 0;
    }

    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const HRESULT initialised = CoInitialize(nullptr);
    {
        const auto log = [](const std::string& line) { std::fprintf(stderr, "dovivcam-pipewire: %s\n", line.c_str()); };
        CCamPipeWireBridge::Options options;
        options.device = platform::Utf8ToWide(device);
        options.log = log;
        CCamPipeWireBridge bridge(std::move(options));
        while (!g_quit) {
            if (ownerProcess != nullptr && WaitForSingleObject(ownerProcess, 0) != WAIT_TIMEOUT) {
                log("the program that started it has ended");
                break;
            }
            bridge.Tick(CCamPipeWireBridge::MonotonicNow());
            // The camera's and the consumers' windows are served here.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, CCamPipeWireBridge::kTickPeriodMs, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
    }
    if (SUCCEEDED(initialised)) CoUninitialize();
    if (ownerProcess != nullptr) CloseHandle(ownerProcess);
    ReleaseMutex(instance);
    CloseHandle(instance);
    return 0;
}
