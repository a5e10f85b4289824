// The program's one application object, and its entry point. Started by hand, --help (or
// -h) prints the usage and ends with 0; a program that finds no display to show its windows
// on says so and ends with 2. Any other command line is the application's own (a start by
// the desktop session).
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/CommandLine.h"
#include "jovixserv/app/DovivServApp.h"
#include "platform/afx/WinApp.h"
#include "platform/user/DisplayCheck.h"

CDovivServApp theApp;

namespace {

cli::CommandLine Usage() {
    cli::CommandLine line("dezodu", {"[AUTOSTART]"},
                          "Puts animated accessories on your face in the camera's video and hands it to other\n"
                          "programs as the virtual camera \"Dezodu\". Any argument means a start by the desktop\n"
                          "session: the program first waits for the desktop to settle.");
    line.Note("The windows need a display: an X server (DISPLAY), or DEZODU_DISPLAY=headless for a display\n"
              "without a screen. Exit status: 0 when the program ends normally, 2 without a display.");
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") return Usage().Parse({argument}, std::cout, std::cerr).value_or(0);
    }
    if (!platform::HaveDisplay()) {
        std::fprintf(stderr, "%s\n", platform::kNoDisplayMessage);
        return cli::kExitUsage;
    }
    return AfxWinMain(argc, argv);
}
