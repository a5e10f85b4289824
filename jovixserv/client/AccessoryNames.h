// What an accessory's system name tells about it: its kind and its key.
#pragma once

#include <cstdint>
#include <string>

// The kind from the name alone (case-sensitive, first match wins): "eJov" 2 (animation),
// "didiJov" 3 (game), "DIDI_Dexodance" 5 (dance), "Music" 6 (music), else 1 (accessory).
std::int32_t GetToolTypeFromName(const std::string& sysname);

// The key: the first run of characters other than '_' in the system name; for kind 2 the
// second run (empty when there is none).
std::string GetKeyFromName(const std::string& sysname, std::int32_t kind);
