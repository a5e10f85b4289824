// CommandLine: the options of our command-line programs (dezodu-pipeline, dovivcam-grab,
// dezodu-service), read the same way by each.
//
//   --name VALUE or --name=VALUE; the last of a repeated option counts.
//   --help (or -h) prints the help on standard output; the program ends with 0.
//   An unknown option, a missing value or a bad value prints one line on standard error
//   that names the option and says why, and a hint to use --help; the program ends with
//   kExitUsage (2).
//   Run-time failures are the program's own to report: they end with kExitFailure (1).
//
// A value that starts with "--" is taken for the next option, not as a value (a folder of
// that name is given as --name=--folder).
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class CommandLine {
public:
    // Reads the values of one option; answers an empty text, or why they are wrong
    // ("is not a port (0-65535)"; the option's name is put before it).
    using Reader = std::function<std::string(const std::vector<std::string>& values)>;

    // `usage`: the synopsis lines without the program's name ("[options]"); `description`:
    // what the program does, printed under them.
    CommandLine(std::string program, std::vector<std::string> usage, std::string description);

    // An option without a value: sets `target` to true.
    CommandLine& Flag(std::string name, std::string help, bool& target);
    // A non-empty text; `value` names it in the help ("NAME", "FOLDER").
    CommandLine& Text(std::string name, std::string value, std::string help, std::string& target);
    // A whole number from `low` to `high`; `what` names it in the error ("a port").
    CommandLine& Integer(std::string name, std::string value, std::string help, int& target, int low,
                         int high, std::string what = "a whole number");
    // A number more than `above` and at most `most`.
    CommandLine& Number(std::string name, std::string value, std::string help, double& target, double above,
                        double most, std::string what = "a number");
    // WIDTHxHEIGHT within the two limits.
    CommandLine& Size(std::string name, std::string help, int& width, int& height, int minWidth,
                      int minHeight, int maxWidth, int maxHeight);
    // An option with one value per entry of `values`, read by `reader`.
    CommandLine& Values(std::string name, std::vector<std::string> values, std::string help, Reader reader);
    // A paragraph printed after the options (exit codes, files, examples).
    CommandLine& Note(std::string text);

    // Reads argv[1..argc-1]. Answers nothing when the program goes on; else the exit code to
    // end with, the help or the error already printed (standard output and error).
    std::optional<int> Parse(int argc, const char* const* argv);
    std::optional<int> Parse(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

    // Prints a usage error that Parse cannot see (options that exclude each other) as Parse
    // prints its own, on standard error; answers kExitUsage.
    int UsageError(const std::string& message) const;

    // Whether the option was on the command line (after Parse).
    bool Given(std::string_view name) const;
    std::string Help() const;
    const std::string& Program() const { return m_program; }

private:
    struct Option {
        std::string name;
        std::vector<std::string> values;
        std::string help;
        Reader reader;
        bool given = false;
    };

    Option* Find(std::string_view name);
    CommandLine& Add(std::string name, std::vector<std::string> values, std::string help, Reader reader);
    int UsageError(std::ostream& err, const std::string& message) const;

    std::string m_program;
    std::vector<std::string> m_usage;
    std::string m_description;
    std::vector<Option> m_options;
    std::vector<std::string> m_notes;
};

}  // namespace cli
