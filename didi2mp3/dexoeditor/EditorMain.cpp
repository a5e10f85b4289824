// The track editor program, didieditor. Started with "-Embedding" (or "-Automation") it is
// the COM server of ProxyEditor; "/RegServer" and "/UnregServer" register and unregister it
// (exit status 0, or 1 with the failure on standard error); otherwise it runs stand-alone,
// one editor window per thread. --help (or -h) prints the usage and ends with 0; another
// option ("--name", "-x" that is no switch of the editor) is refused with 2, and so is a
// start with windows that finds no display to show them on. SIGINT, SIGTERM and SIGHUP close
// the editor windows as their close boxes do, and the program ends as it ends after them.
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "didi2mp3/dexoeditor/DidiEditorAppModule.h"
#include "didi2mp3/dexoeditor/EditorCommandLine.h"
#include "didi2mp3/dexoeditor/EditorRegistration.h"
#include "didi2mp3/dexoeditor/FrameThreadManager.h"
#include "didi2mp3/dexoeditor/MainFrame.h"
#include "platform/com/Apartment.h"
#include "platform/com/Proxy.h"
#include "platform/kernel/ConsoleControl.h"
#include "platform/kernel/Thread.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/DisplayCheck.h"

namespace {

// The program's own absolute path, for LocalServer32.
std::wstring ProgramPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::wstring() : path.wstring();
}

int Registration(bool registering) {
    const HRESULT hr = registering ? RegisterEditorServer(ProgramPath()) : UnregisterEditorServer();
    if (FAILED(hr)) {
        std::fprintf(stderr, "didieditor: %s failed (0x%08X)\n", registering ? "registration" : "unregistration",
                     static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}

// "-Embedding", "/RegServer" and the like: the editor's own switches, read by
// ParseEditorCommandLine.
bool IsEditorSwitch(const std::string& argument) {
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return false;
    for (const char* word : {"RegServer", "UnregServer", "Embedding", "Automation"})
        if (strcasecmp(argument.c_str() + 1, word) == 0) return true;
    return false;
}

// --help, and the options that are not the editor's switches, through the shared parser:
// the exit code to end with, or nothing when the program goes on. Other arguments (a file)
// are no options: the stand-alone window opens none.
std::optional<int> ReadOptions(int argc, char** argv) {
    std::vector<std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.size() > 1 && argument[0] == '-' && !IsEditorSwitch(argument)) options.push_back(argument);
    }
    cli::CommandLine line("didieditor", {"[FILE]", "-Embedding | -Automation", "-RegServer | -UnregServer"},
                          "The track editor. Without a switch it opens an empty editor window, and a FILE given is\n"
                          "not opened: tracks are edited from the music library of dezodu, which starts the editor\n"
                          "itself (-Embedding). -RegServer and -UnregServer register and unregister the editor's\n"
                          "COM class for the current user (the switches may also start with '/').");
    line.Note("The windows need a display: an X server (DISPLAY), or DEZODU_DISPLAY=headless for a display\n"
              "without a screen. Exit status: 0 when the program ends normally, 1 when registration fails,\n"
              "2 for a wrong option or without a display.");
    return line.Parse(options, std::cout, std::cerr);
}

std::atomic<DWORD> g_mainThread{0};
std::atomic<bool> g_displayLost{false};
std::atomic<bool> g_serving{false};

// Posts WM_CLOSE to every top-level window of this process that `close` picks.
void CloseOurWindows(bool (*close)(HWND)) {
    ::EnumWindows(
        [](HWND hwnd, LPARAM pick) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(hwnd, &process);
            if (process == static_cast<DWORD>(getpid()) && reinterpret_cast<bool (*)(HWND)>(pick)(hwnd))
                ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(close));
}

// SIGINT, SIGTERM and SIGHUP: the program ends as the user would end it. Every editor window
// closes as by its close box (its document goes to the library first; a dialog over it closes
// before it), and the program ends the way the last window's close ends it. A server with no
// window open stops taking objects and ends at once.
//
// The display's connection was lost (the desktop session ended): every window of ours closes,
// the main loop ends, and the program ends in order with status 1.
BOOL OnControlEvent(DWORD event) {
    if (event == CTRL_LOGOFF_EVENT) {
        g_displayLost = true;
        CloseOurWindows([](HWND) { return true; });
        ::PostThreadMessageW(g_mainThread, WM_QUIT, 1, 0);
        return TRUE;
    }
    if (event != CTRL_C_EVENT && event != CTRL_CLOSE_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    // The server first stops taking edits, so that no window opens behind the closing ones.
    if (g_serving) ::PostThreadMessageW(g_mainThread, CDidiEditorAppModule::WM_QUIT_REQUESTED, 0, 0);
    // A frame still on its way closes as it shows.
    CFrameThreadManager::RequestEnd();
    // The windows a user sees: the hidden ones are the program's own machinery.
    CloseOurWindows([](HWND hwnd) { return ::IsWindowVisible(hwnd) != FALSE; });
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = ReadOptions(argc, argv)) return *code;
    const EditorCommand command = ParseEditorCommandLine(JoinCommandLine(argc, argv));
    if (command != EditorCommand::RegServer && command != EditorCommand::UnregServer && !platform::HaveDisplay()) {
        std::fprintf(stderr, "%s\n", platform::kNoDisplayMessage);
        return cli::kExitUsage;
    }
    // The module outlives the apartment: objects that clients still hold when the server
    // ends are released by CoUninitialize, and give their locks back to it.
    CDidiEditorAppModule module;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    CMainFrame::SetMainThread(GetCurrentThreadId());
    g_mainThread = GetCurrentThreadId();
    SetConsoleCtrlHandler(&OnControlEvent, TRUE);

    int exitCode = 0;
    switch (command) {
        case EditorCommand::RegServer: exitCode = Registration(true); break;
        case EditorCommand::UnregServer: exitCode = Registration(false); break;
        case EditorCommand::Server: {
            // The events reach the clients' sinks through IDispatch.
            platform::RegisterDispatchInterfaceProxy(DIID__IProxyEditorEvents);
            g_serving = true;
            exitCode = module.RunServer();
            g_serving = false;
            break;
        }
        case EditorCommand::StandAlone: {
            // Stand-alone windows serve no client: no class object is registered, so a
            // client's activation starts a server of its own instead of waiting on this one.
            CFrameThreadManager manager(&CFrameThreadManager::RunEditorFrame, SW_SHOWDEFAULT);
            exitCode = manager.Run();
            break;
        }
    }
    SetConsoleCtrlHandler(&OnControlEvent, FALSE);
    CoUninitialize();
    return g_displayLost ? 1 : exitCode;
}
