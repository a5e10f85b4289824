/*
 * Turns a program's argument list into values in the caller's own variables. The caller first
 * registers options; each registration stores a name, placeholders for its values and a reader, a
 * function that checks the raw text and writes the target. Parse then walks the arguments,
 * collects one value per placeholder and hands them to the reader, whose returned text is empty on
 * success and otherwise becomes the usage error. Help prints from the same option list, so it
 * follows what was registered. Targets are held by reference and must outlive every Parse call.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

namespace cli {
namespace {

constexpr std::string_view kHelp = "--help";

// True only if the whole text is one number: "12x" stops before the end and fails, as do an empty
// text and a leading space or plus sign. `out` may already be changed on failure ("12x" leaves
// 12), so callers pass a local.
template <typename T>
bool ReadNumber(const std::string& text, T& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    if constexpr (std::is_floating_point_v<T>) {
        auto [end, error] = std::from_chars(first, last, out, std::chars_format::general);
        return error == std::errc() && end == last;
    } else {
        auto [end, error] = std::from_chars(first, last, out);
        return error == std::errc() && end == last;
    }
}

std::string NumberText(double value) {
    // Whole values print without a fraction or exponent, 30.0 as "30". The bound keeps the cast
    // within long long; larger values, fractions and NaN go through the stream.
    if (std::abs(value) < 1e15 && value == std::floor(value))
        return std::to_string(static_cast<long long>(value));
    std::ostringstream text;
    text << value;
    return text.str();
}

// A value may not look like the next option: "--out --count 3" lacks the folder.
bool LooksLikeOption(const std::string& argument) {
    // A single dash passes, so "-5" can be a value, and so can a bare "--".
    return argument.size() > 2 && argument.starts_with("--");
}

}  // namespace

CommandLine::CommandLine(std::string program, std::vector<std::string> usage, std::string description)
    : m_program(std::move(program)), m_usage(std::move(usage)), m_description(std::move(description)) {}

// The number of placeholders in `values` is the number of arguments Parse passes to the reader,
// which is why the readers below index v[0] without a check. If a name is added twice, Find
// returns the first.
CommandLine& CommandLine::Add(std::string name, std::vector<std::string> values, std::string help,
                              Reader reader) {
    m_options.push_back({std::move(name), std::move(values), std::move(help), std::move(reader)});
    return *this;
}

CommandLine& CommandLine::Flag(std::string name, std::string help, bool& target) {
    // A flag can only be switched on; when it is absent the target keeps the caller's default.
    return Add(std::move(name), {}, std::move(help), [&target](const std::vector<std::string>&) {
        target = true;
        return std::string();
    });
}

CommandLine& CommandLine::Text(std::string name, std::string value, std::string help, std::string& target) {
    return Add(std::move(name), {std::move(value)}, std::move(help),
               [&target](const std::vector<std::string>& v) {
                   // Reached by "--name=" or by an empty quoted argument.
                   if (v[0].empty()) return std::string("the value is empty");
                   target = v[0];
                   return std::string();
               });
}

CommandLine& CommandLine::Integer(std::string name, std::string value, std::string help, int& target, int low,
                                  int high, std::string what) {
    return Add(std::move(name), {std::move(value)}, std::move(help),
               [&target, low, high, what = std::move(what)](const std::vector<std::string>& v) {
                   int number = 0;
                   // Both bounds are allowed. With 1 to 100, "0" gives "0 is not ... (1-100)", and
                   // the target keeps its old value.
                   if (!ReadNumber(v[0], number) || number < low || number > high)
                       return v[0] + " is not " + what + " (" + std::to_string(low) + "-" +
                              std::to_string(high) + ")";
                   target = number;
                   return std::string();
               });
}

CommandLine& CommandLine::Number(std::string name, std::string value, std::string help, double& target,
                                 double above, double most, std::string what) {
    return Add(std::move(name), {std::move(value)}, std::move(help),
               [&target, above, most, what = std::move(what)](const std::vector<std::string>& v) {
                   double number = 0;
                   // The comparisons are negated so that NaN, which from_chars accepts as "nan",
                   // fails them. `above` itself is excluded and `most` included: with 0 and 10,
                   // "0" is refused and "10" taken.
                   if (!ReadNumber(v[0], number) || !(number > above) || !(number <= most))
                       return v[0] + " is not " + what + " (more than " + NumberText(above) + ", at most " +
                              NumberText(most) + ")";
                   target = number;
                   return std::string();
               });
}

CommandLine& CommandLine::Size(std::string name, std::string help, int& width, int& height, int minWidth,
                               int minHeight, int maxWidth, int maxHeight) {
    return Add(std::move(name), {"WxH"}, std::move(help),
               [=, &width, &height](const std::vector<std::string>& v) {
                   const std::string& text = v[0];
                   // Splits at the first lower-case x: "640x480" gives 640 and 480, while
                   // "640x480x2" fails because "480x2" is not a whole number.
                   const size_t x = text.find('x');
                   int w = 0, h = 0;
                   if (x == std::string::npos || !ReadNumber(text.substr(0, x), w) ||
                       !ReadNumber(text.substr(x + 1), h) || w < minWidth || h < minHeight || w > maxWidth ||
                       h > maxHeight)
                       return text + " is not a size WIDTHxHEIGHT from " + std::to_string(minWidth) + "x" +
                              std::to_string(minHeight) + " to " + std::to_string(maxWidth) + "x" +
                              std::to_string(maxHeight);
                   // Written only after both halves pass, so a bad size never changes just one of
                   // them.
                   width = w;
                   height = h;
                   return std::string();
               });
}

// For options with several values or a check of their own; the reader must return an empty string
// to accept them.
CommandLine& CommandLine::Values(std::string name, std::vector<std::string> values, std::string help,
                                 Reader reader) {
    return Add(std::move(name), std::move(values), std::move(help), std::move(reader));
}

CommandLine& CommandLine::Note(std::string text) {
    m_notes.push_back(std::move(text));
    return *this;
}

// Matches the full name, so shortened options are unknown. The pointer goes into m_options and may
// dangle after another Add.
CommandLine::Option* CommandLine::Find(std::string_view name) {
    auto found =
        std::find_if(m_options.begin(), m_options.end(), [&](const Option& o) { return o.name == name; });
    return found == m_options.end() ? nullptr : &*found;
}

bool CommandLine::Given(std::string_view name) const {
    return std::any_of(m_options.begin(), m_options.end(),
                       [&](const Option& o) { return o.name == name && o.given; });
}

// Returns the exit status so that a caller can print and leave in one return statement.
int CommandLine::UsageError(std::ostream& err, const std::string& message) const {
    err << m_program << ": " << message << "\n"
        << "Try '" << m_program << " --help'.\n";
    err.flush();
    return kExitUsage;
}

int CommandLine::UsageError(const std::string& message) const {
    return UsageError(std::cerr, message);
}

// argv[0] is skipped; messages use the program name given to the constructor.
std::optional<int> CommandLine::Parse(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return Parse(arguments, std::cout, std::cerr);
}

// An empty result means the program should go on; a number is the exit status to end with. Options
// before a mistake have already written their targets, and a repeated option runs its reader
// again, so the last one wins.
std::optional<int> CommandLine::Parse(const std::vector<std::string>& arguments, std::ostream& out,
                                      std::ostream& err) {
    // --help wins over everything else on the line, even over a mistake before it.
    for (const std::string& argument : arguments) {
        // This scan does not know which arguments are values, so "--out -h" prints the help too.
        if (argument == kHelp || argument == "-h") {
            out << Help();
            out.flush();
            return 0;
        }
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> attached;  // --name=VALUE
        if (argument.starts_with("--")) {
            // Only the first equals sign splits, so "--filter=a=b" has the value "a=b".
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
        }
        // Names are looked up only with two dashes. "-x" is reported as an unknown option, "file"
        // as an unexpected argument.
        Option* option = argument.starts_with("--") ? Find(name) : nullptr;
        if (option == nullptr) {
            if (!argument.starts_with("-"))
                return UsageError(err, "unexpected argument \"" + argument + "\"");
            return UsageError(err, "unknown option " + name);
        }
        std::vector<std::string> values;
        if (attached) {
            if (option->values.size() != 1)
                return UsageError(err,
                                  name + ": " +
                                      (option->values.empty() ? std::string("takes no value")
                                                              : "give its values as separate arguments"));
            // An attached value skips the LooksLikeOption test, which makes "--out=--odd" the way
            // to pass a value that starts with two dashes.
            values.push_back(*attached);
        } else {
            for (const std::string& value : option->values) {
                if (i + 1 >= arguments.size() || LooksLikeOption(arguments[i + 1]))
                    return UsageError(err, name + ": the value " + value + " is missing");
                // Moves the outer index as well, so the loop does not read the value again as an
                // option.
                values.push_back(arguments[++i]);
            }
        }
        const std::string why = option->reader(values);
        if (!why.empty()) return UsageError(err, name + ": " + why);
        // Set after the reader has accepted the values, so Given stays false for an option that
        // failed.
        option->given = true;
    }
    return std::nullopt;
}

std::string CommandLine::Help() const {
    std::ostringstream text;
    for (size_t i = 0; i < m_usage.size(); ++i)
        text << (i == 0 ? "Usage: " : "       ") << m_program << " " << m_usage[i] << "\n";
    if (!m_description.empty()) text << m_description << "\n";
    text << "\nOptions:\n";
    auto heading = [](const Option& option) {
        std::string words = option.name;
        for (const std::string& value : option.values) words += " " + value;
        return words;
    };
    // Starts from --help because that option is not in m_options, yet gets a line of its own
    // below.
    size_t width = kHelp.size();
    for (const Option& option : m_options) width = std::max(width, heading(option).size());
    // Two spaces between the longest heading and the help column: with "--count N" (9) as the
    // longest, the width is 11.
    width += 2;
    auto line = [&](const std::string& left, const std::string& help) {
        text << "  " << left << std::string(width - left.size(), ' ');
        // Further lines of the help stand under its first.
        for (char c : help) {
            text << c;
            // The extra 2 matches the indent before each heading, so with a width of 11 continued
            // lines start after 13 spaces.
            if (c == '\n') text << std::string(width + 2, ' ');
        }
        text << "\n";
    };
    for (const Option& option : m_options) line(heading(option), option.help);
    line(std::string(kHelp), "show this text and end");
    for (const std::string& note : m_notes) text << "\n" << note << "\n";
    return text.str();
}

}  // namespace cli
