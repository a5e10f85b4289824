// The program's usage: `dezodu --help` (or -h) prints it and ends. Every other argument keeps
// its meaning: any command line at all is a start by the desktop session's autostart entry.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The exit status when the arguments ask for the usage (printed on `out` then), else nothing.
std::optional<int> ShowUsageWhenAsked(const std::vector<std::string>& arguments, std::ostream& out);
