/*
 * Looks for a help switch at any position before the parser is built, so a command line without
 * one returns nothing and the start goes on. For example, {"autostart", "-h"} prints the usage,
 * while {"autostart"} gives nullopt.
 */
#include "jovixserv/app/ProgramUsage.h"

#include <algorithm>
#include <sstream>

#include "cli/CommandLine.h"

std::optional<int> ShowUsageWhenAsked(const std::vector<std::string>& arguments, std::ostream& out) {
    const bool asked = std::any_of(arguments.begin(), arguments.end(),
                                   [](const std::string& a) { return a == "--help" || a == "-h"; });
    if (!asked) return std::nullopt;
    cli::CommandLine line("dezodu", {"[autostart]"},
                          "Puts animated accessories on your face in the camera's picture and hands the\n"
                          "result to other programs as the camera \"Dezodu\".");
    line.Note("With any argument (the desktop session's autostart entry passes \"autostart\") the\n"
              "program waits two minutes for the desktop to settle and starts with the accessories stopped.");
    line.Note("SIGINT, SIGTERM and SIGHUP end the program as its Quit command does.");
    line.Note("The windows need a display: an X server (DISPLAY), or DEZODU_DISPLAY=headless for a display\n"
              "without a screen.");
    line.Note("Exit status: 0 when the program ended normally, 1 when it failed (the connection to\n"
              "the display was lost), 2 without a display.");
    // The parser prints the help itself for --help and -h.
    std::ostringstream ignored;
    // The whole argument list goes to the parser, and its result becomes the exit status. Its
    // second stream is local and dropped, so only what it writes to `out` is seen.
    return line.Parse(arguments, out, ignored);
}
