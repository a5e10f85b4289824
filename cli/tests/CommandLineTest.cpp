// The shared option parser: what each kind of option takes, the one-line reasons for what
// it refuses, and --help.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace {

// A program with one option of each kind, as our programs declare them.
struct Parsed {
    // The initial values are the defaults of the demo program. A test that still finds one of them
    // after parsing knows that the option did not write its target.
    bool quiet = false;
    std::string folder = "out";
    int port = 18087;
    double seconds = 10;
    int width = 320, height = 240;
    std::vector<std::string> grant;
    // Empty when Parse let the program go on; otherwise the exit code it answered, 0 after the
    // help and 2 after a usage error.
    std::optional<int> exit;
    std::string out, err;
};

// Each call starts from fresh defaults. Parse writes accepted values straight into the fields of
// p, because the options are bound to them by reference, and the two string streams catch what a
// program would print.
Parsed ParseDemo(const std::vector<std::string>& arguments) {
    Parsed p;
    cli::CommandLine line("demo", {"[options]", "--grant USER TAG"}, "Does what a demo does.");
    // The options keep working on the fields of p, so p is declared before the parser and outlives
    // it.
    line.Flag("--quiet", "say nothing", p.quiet)
        .Text("--out", "FOLDER", "where files go", p.folder)
        .Integer("--port", "N", "the port\n(0: any free port)", p.port, 0, 65535, "a port")
        .Number("--timeout", "SECONDS", "how long to wait", p.seconds, 0, 86400, "a number of seconds")
        .Size("--size", "frame size", p.width, p.height, 2, 2, 1920, 1080)
        .Values("--grant", {"USER", "TAG"}, "grant a tag",
                [&](const std::vector<std::string>& v) {
                    // The check comes before the assignment, so a refused tag leaves grant empty.
                    // For "green" the reader answers "green is not red or blue", and the parser
                    // puts "--grant: " before it.
                    if (v[1] != "red" && v[1] != "blue") return v[1] + " is not red or blue";
                    p.grant = v;
                    // An empty text means that the values are accepted. It is spelled as a
                    // std::string because both returns of the lambda must have the same type.
                    return std::string();
                })
        .Note("Exit codes: 0 done, 1 failed, 2 usage error.");
    std::ostringstream out, err;
    p.exit = line.Parse(arguments, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(CommandLine, TakesEachKindOfValue) {
    struct Case {
        std::vector<std::string> arguments;
        std::function<bool(const Parsed&)> check;
    };
    // Many cases sit on an accepted edge: 0 and 65535 for the port, 86400 for the seconds, 2x2 and
    // 1920x1080 for the size. A value with a single dash can stand alone, while one with two
    // dashes has to be joined by an equals sign.
    const Case cases[] = {
        {{},
         [](const Parsed& p) { return !p.quiet && p.folder == "out" && p.port == 18087 && p.width == 320; }},
        {{"--quiet"}, [](const Parsed& p) { return p.quiet; }},
        {{"--out", "frames"}, [](const Parsed& p) { return p.folder == "frames"; }},
        {{"--out=--odd"}, [](const Parsed& p) { return p.folder == "--odd"; }},
        {{"--out", "-dash"}, [](const Parsed& p) { return p.folder == "-dash"; }},
        {{"--port", "0"}, [](const Parsed& p) { return p.port == 0; }},
        {{"--port=65535"}, [](const Parsed& p) { return p.port == 65535; }},
        {{"--port", "1", "--port", "2"}, [](const Parsed& p) { return p.port == 2; }},
        {{"--timeout", "0.25"}, [](const Parsed& p) { return p.seconds == 0.25; }},
        {{"--timeout", "86400"}, [](const Parsed& p) { return p.seconds == 86400; }},
        {{"--size", "2x2"}, [](const Parsed& p) { return p.width == 2 && p.height == 2; }},
        {{"--size", "1920x1080"}, [](const Parsed& p) { return p.width == 1920 && p.height == 1080; }},
        {{"--grant", "anna", "red", "--quiet"},
         [](const Parsed& p) {
             // The flag behind the two values shows that --grant takes exactly two arguments and
             // that reading goes on after them.
             return p.grant == std::vector<std::string>{"anna", "red"} && p.quiet;
         }},
    };
    for (const Case& c : cases) {
        const Parsed p = ParseDemo(c.arguments);
        const std::string shown = ::testing::PrintToString(c.arguments);
        // The error text goes into the message, so a case that is refused by mistake shows the
        // parser's own reason.
        EXPECT_EQ(p.exit, std::nullopt) << shown << ": " << p.err;
        EXPECT_TRUE(c.check(p)) << shown;
        EXPECT_EQ(p.out + p.err, "") << shown;
    }
}

TEST(CommandLine, RefusesWithOneLineNamingTheOptionAndWhy) {
    // The second member is the reason alone; the loop adds the program's name and the hint. The
    // lower limit of --timeout is exclusive, so 0 is refused there although --port takes it. The
    // port of twenty nines does not fit 64 bits and must be refused like any other value out of
    // range, not wrapped into it.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-x"}, "unknown option -x"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--port", "70000"}, "--port: 70000 is not a port (0-65535)"},
        {{"--port", "-1"}, "--port: -1 is not a port (0-65535)"},
        {{"--port", "80x"}, "--port: 80x is not a port (0-65535)"},
        {{"--port", ""}, "--port:  is not a port (0-65535)"},
        {{"--port", "99999999999999999999"}, "--port: 99999999999999999999 is not a port (0-65535)"},
        {{"--port"}, "--port: the value N is missing"},
        {{"--port", "--quiet"}, "--port: the value N is missing"},
        {{"--out"}, "--out: the value FOLDER is missing"},
        {{"--out", ""}, "--out: the value is empty"},
        {{"--out="}, "--out: the value is empty"},
        {{"--quiet=yes"}, "--quiet: takes no value"},
        {{"--timeout", "0"}, "--timeout: 0 is not a number of seconds (more than 0, at most 86400)"},
        {{"--timeout", "86401"}, "--timeout: 86401 is not a number of seconds (more than 0, at most 86400)"},
        {{"--timeout", "nan"}, "--timeout: nan is not a number of seconds (more than 0, at most 86400)"},
        {{"--timeout", "soon"}, "--timeout: soon is not a number of seconds (more than 0, at most 86400)"},
        {{"--size", "big"}, "--size: big is not a size WIDTHxHEIGHT from 2x2 to 1920x1080"},
        {{"--size", "1x1"}, "--size: 1x1 is not a size WIDTHxHEIGHT from 2x2 to 1920x1080"},
        {{"--size", "1921x1080"}, "--size: 1921x1080 is not a size WIDTHxHEIGHT from 2x2 to 1920x1080"},
        {{"--size", "640x"}, "--size: 640x is not a size WIDTHxHEIGHT from 2x2 to 1920x1080"},
        {{"--size", "640*480"}, "--size: 640*480 is not a size WIDTHxHEIGHT from 2x2 to 1920x1080"},
        {{"--grant", "anna"}, "--grant: the value TAG is missing"},
        {{"--grant", "anna", "green"}, "--grant: green is not red or blue"},
        {{"--grant=anna"}, "--grant: give its values as separate arguments"},
    };
    for (const auto& [arguments, why] : cases) {
        const Parsed p = ParseDemo(arguments);
        const std::string shown = ::testing::PrintToString(arguments);
        EXPECT_EQ(p.exit, cli::kExitUsage) << shown;
        // Comparing the whole stream also proves that nothing else is printed. For a lone --port
        // it is "demo: --port: the value N is missing", then the line with the hint.
        EXPECT_EQ(p.err, "demo: " + why + "\nTry 'demo --help'.\n") << shown;
        EXPECT_EQ(p.out, "") << shown;
    }
    // A refused value leaves the default in place.
    EXPECT_EQ(ParseDemo({"--port", "70000"}).port, 18087);
}

TEST(CommandLine, HelpGoesToStandardOutputAndEndsWithZero) {
    // The help wins wherever it stands: behind a valid --port 1, and even behind an unknown option
    // that would end with 2 on its own.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                      {"-h"},
                                                      {"--port", "1", "--help"},
                                                      {"--frobnicate", "--help"}}) {
        const Parsed p = ParseDemo(arguments);
        EXPECT_EQ(p.exit, 0);
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.port, 18087) << "nothing is taken when only the help is wanted";
        // The help texts start after 21 characters: two spaces, the 17 characters of "--timeout
        // SECONDS" as the longest entry, and two spaces more. The second line of the --port help
        // is indented to the same column. The --help entry is expected although ParseDemo does not
        // declare it.
        EXPECT_EQ(p.out,
                  "Usage: demo [options]\n"
                  "       demo --grant USER TAG\n"
                  "Does what a demo does.\n"
                  "\n"
                  "Options:\n"
                  "  --quiet            say nothing\n"
                  "  --out FOLDER       where files go\n"
                  "  --port N           the port\n"
                  "                     (0: any free port)\n"
                  "  --timeout SECONDS  how long to wait\n"
                  "  --size WxH         frame size\n"
                  "  --grant USER TAG   grant a tag\n"
                  "  --help             show this text and end\n"
                  "\n"
                  "Exit codes: 0 done, 1 failed, 2 usage error.\n");
    }
}

TEST(CommandLine, GivenTellsTheOptionsOnTheLine) {
    int width = 320, height = 240;
    bool quiet = false;
    cli::CommandLine line("demo", {"[options]"}, "");
    line.Size("--size", "frame size", width, height, 2, 2, 1920, 1080).Flag("--quiet", "say nothing", quiet);
    std::ostringstream out, err;
    // Given is meant to be asked after Parse, so a failure here ends the test before the questions
    // below.
    ASSERT_EQ(line.Parse({"--size=640x480"}, out, err), std::nullopt);
    EXPECT_TRUE(line.Given("--size"));
    EXPECT_FALSE(line.Given("--quiet"));
    // A name that was never declared answers false, just like a declared option that is not on the
    // line.
    EXPECT_FALSE(line.Given("--nothing"));
}

}  // namespace
