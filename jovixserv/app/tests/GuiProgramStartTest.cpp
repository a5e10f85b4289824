// Our programs with windows started by hand, as a table: --help prints the usage on
// standard output and ends with 0, a wrong option ends with 2, and without a display (no X
// server, and the headless display not asked for) they say so and end with 2 instead of
// waiting with windows nobody sees. Each run is bounded by timeout(1): a program that
// waits on shows as status 124.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testing/ProgramRun.h"

namespace {

constexpr const char* kNoDisplay =
    "no display: set DISPLAY, or DEZODU_DISPLAY=headless for a display without a screen\n";

struct StartCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::optional<std::string> display;          // DISPLAY; nullopt: unset
    std::optional<std::string> displayBackend;   // DEZODU_DISPLAY; nullopt: unset
    int status;
    std::string outStarts;  // standard output begins so
    std::string err;        // standard error holds this (empty: anything)
    bool errExact;
};

class GuiProgramStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(GuiProgramStart, AnswersAsAUserExpects) {
    const StartCase& c = GetParam();
    if (c.display) setenv("DISPLAY", c.display->c_str(), 1); else unsetenv("DISPLAY");
    if (c.displayBackend) setenv("DEZODU_DISPLAY", c.displayBackend->c_str(), 1); else unsetenv("DEZODU_DISPLAY");
    std::vector<std::string> arguments{"60", c.program};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = testing_support::ProgramRun::Of("/usr/bin/timeout", arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.out.compare(0, c.outStarts.size(), c.outStarts), 0) << run.out;
    if (c.errExact)
        EXPECT_EQ(run.err, c.err);
    else
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

const std::string kHeadless = "headless";
const std::string kNoServer = ":97";  // no X server listens there

INSTANTIATE_TEST_SUITE_P(
    Programs, GuiProgramStart,
    ::testing::Values(
        StartCase{"DezoduHelp", DEZODU_PATH, {"--help"}, std::nullopt, std::nullopt, 0, "Usage: dezodu", "", true},
        StartCase{"DidieditorHelp", DIDIEDITOR_PATH, {"--help"}, std::nullopt, std::nullopt, 0, "Usage: didieditor",
                  "", true},
        StartCase{"DidieditorShortHelp", DIDIEDITOR_PATH, {"-h"}, kHeadless, kHeadless, 0, "Usage: didieditor", "",
                  true},
        StartCase{"DidieditorHelpAfterAFile", DIDIEDITOR_PATH, {"song.mp3", "--help"}, kHeadless, kHeadless, 0,
                  "Usage: didieditor", "", true},
        StartCase{"DidieditorUnknownOption", DIDIEDITOR_PATH, {"--bogus"}, std::nullopt, kHeadless, 2, "",
                  "unknown option --bogus", false},
        StartCase{"DidieditorUnknownShortOption", DIDIEDITOR_PATH, {"-x"}, std::nullopt, kHeadless, 2, "",
                  "unknown option -x", false},
        StartCase{"DidieditorWithoutDisplay", DIDIEDITOR_PATH, {}, std::nullopt, std::nullopt, 2, "", kNoDisplay,
                  true},
        StartCase{"DidieditorFileWithoutDisplay", DIDIEDITOR_PATH, {"song.mp3"}, std::nullopt, std::nullopt, 2, "",
                  kNoDisplay, true},
        StartCase{"DidieditorNoServerThere", DIDIEDITOR_PATH, {}, kNoServer, std::nullopt, 2, "", kNoDisplay, true},
        StartCase{"DidieditorX11AskedNoServer", DIDIEDITOR_PATH, {}, kNoServer, std::string("x11"), 2, "",
                  kNoDisplay, true},
        StartCase{"DezoduWithoutDisplay", DEZODU_PATH, {}, std::nullopt, std::nullopt, 2, "", kNoDisplay, true},
        StartCase{"DezoduNoServerThere", DEZODU_PATH, {}, kNoServer, std::nullopt, 2, "", kNoDisplay, true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
