// The program's one application object, and its entry point. Started by hand, --help (or
// -h) prints the usage and ends with 0; a program that finds no display to show its windows
// on says so and ends with 2. Any other command line is the application's own (a start by
// the desktop session).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/app/ProgramUsage.h"
#include "platform/afx/WinApp.h"
#include "platform/user/DisplayCheck.h"

CDovivServApp theApp;

namespace {

// A program that ends before start-up ends the application object's workers here, while this
// thread's message state still exists, instead of leaving them to the object's destructor.
int EndBeforeStartUp(int status) {
    theApp.StopWorkers();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = ShowUsageWhenAsked(std::vector<std::string>(argv + 1, argv + argc), std::cout))
        return EndBeforeStartUp(*code);
    if (!platform::HaveDisplay()) {
        std::fprintf(stderr, "%s\n", platform::kNoDisplayMessage);
        return EndBeforeStartUp(cli::kExitUsage);
    }
    return AfxWinMain(argc, argv);
}
