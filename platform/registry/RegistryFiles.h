// Where the registry hives are stored. Internal to the platform layer and its tests.
#pragma once

#include <filesystem>

namespace platform {

// $XDG_CONFIG_HOME/dezodu/registry.db, read at every call.
std::filesystem::path UserRegistryFile();

// The machine hive's file and whether it may be written: the file set by
// SetMachineRegistryFile, else $DEZODU_MACHINE_REGISTRY (both writable), else
// /etc/dezodu/registry.db (read-only).
std::filesystem::path MachineRegistryFile(bool* writable);

// Points the machine hive at a file of its own (tests), writable or read-only as the
// machine's own file is; an empty path restores the default.
void SetMachineRegistryFile(const std::filesystem::path& file, bool writable = true);

}  // namespace platform
