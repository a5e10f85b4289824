// Starting the program with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/dezodu.desktop of this user. It stands in for the Windows Run
// entry: its presence is what "start with the desktop" means, and it starts the program by
// its absolute path with the argument "autostart". Functions return false with the last
// error set when they fail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $XDG_CONFIG_HOME/autostart/dezodu.desktop (~/.config when the variable is unset).
std::filesystem::path AutostartEntryPath();

// Writes the entry for `program` (an absolute path; empty: this process's own executable),
// replacing any entry there, atomically (a new file renamed into place; a symbolic link at
// the entry's name is replaced, never followed). The autostart folder is made when missing.
// False (ERROR_BAD_PATHNAME) for a relative path, one with control characters or one that
// is not UTF-8, and
// false with the error of the file system when the folder or the file cannot be written.
bool WriteAutostartEntry(const std::filesystem::path& program = {});
// Whether the entry exists as a file.
bool AutostartEntryExists();
// Removes the entry; a missing entry is no error.
bool RemoveAutostartEntry();
// The program and arguments the entry's Exec line starts, read back by the quoting rules of
// the desktop entry specification; nullopt without an entry or an Exec line that is malformed.
std::optional<std::vector<std::string>> AutostartEntryCommand();

// One argument of an Exec value, quoted by the desktop entry specification: in double
// quotes, with '"', '`', '$' and '\' escaped by a backslash, '%' doubled, and every
// backslash then doubled by the escape rule of string values.
std::string QuoteDesktopExecArgument(std::string_view argument);
// The arguments of an Exec value (the reverse of the above); nullopt when a quote is not closed.
std::optional<std::vector<std::string>> SplitDesktopExec(std::string_view value);

}  // namespace platform
