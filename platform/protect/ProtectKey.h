// The current user's protection key. Internal to the protect area and its tests.
#pragma once

#include <array>
#include <filesystem>

#include "platform/kernel/WinTypes.h"

namespace platform {

// $XDG_CONFIG_HOME/dezodu/protect.key, read at every call.
std::filesystem::path ProtectKeyFile();

// Reads the key, creating it on first use (two processes racing to create it agree on one
// key). ERROR_SUCCESS, or the error that made it unusable.
DWORD LoadProtectKey(std::array<unsigned char, 32>& key);

}  // namespace platform
