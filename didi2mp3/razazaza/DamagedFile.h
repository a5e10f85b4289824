// Setting a damaged file aside: it is renamed beside itself with a time stamp, so that a
// fresh file can take its place while the user keeps every byte of the old one.
#pragma once

#include <chrono>
#include <filesystem>

#include "platform/kernel/HResult.h"

namespace razazaza {

// The name under which `file` is set aside at `now` (local time):
// "<name>.damaged-YYYYMMDD-HHMMSS", and "<name>.damaged-YYYYMMDD-HHMMSS-N" (N from 2) for
// the `attempt`-th try (from 1) when the names before it are taken.
std::filesystem::path DamagedFileName(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                                      int attempt);

// Renames `file` to the first free name of DamagedFileName, never replacing an existing
// file. S_OK with `setAside` filled, or the failure (the file stays where it was).
HRESULT SetAsideDamagedFile(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                            std::filesystem::path& setAside);

}  // namespace razazaza
