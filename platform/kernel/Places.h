// The per-user folders of the XDG base directory rules. Each is read from its
// variable at every call (tests point them at temporary folders), with the
// standard fall-back under the home folder.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

std::filesystem::path HomeDir();
std::filesystem::path XdgDataHome();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path XdgConfigHome();  // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path XdgStateHome();   // $XDG_STATE_HOME or ~/.local/state
// $XDG_RUNTIME_DIR/dezodu, or /tmp/dezodu-<uid> when the variable is unset. Created
// with mode 0700 when missing; a folder owned by someone else or open to others is refused
// (an empty path is returned).
std::filesystem::path RuntimeDir();
// Why RuntimeDir() cannot be used, in words that name the folder ("the runtime folder
// /tmp/dezodu-1000 belongs to another user (uid 1001); ..."); empty when it can.
std::string RuntimeDirProblem();

// Creates `dir` and its missing parents, each new folder with `mode`. True when it exists afterwards.
bool CreateDirectories(const std::filesystem::path& dir, unsigned mode);

}  // namespace platform
