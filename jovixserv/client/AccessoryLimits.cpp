/*
 * Builds the archive caps from the settings on every call, so a changed value holds from the next
 * call on.
 */
#include "jovixserv/client/AccessoryLimits.h"

#include <charconv>
#include <string>

#include "jovixserv/common/Settings.h"

namespace {

std::uint64_t Cap(const char* value, std::uint64_t fallback) {
    const std::string text = RegGetString(value);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be one number: "500" gives 500, while "500 MB", "-1", "0" or a number
    // beyond 64 bits gives the fallback.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 1) return fallback;
    return number;
}

}  // namespace

UNZIPLIMITS GetAccessoryArchiveLimits() {
    const UNZIPLIMITS defaults;
    UNZIPLIMITS limits;
    limits.MaxEntries = Cap(kArchiveMaxEntriesValue, defaults.MaxEntries);
    limits.MaxEntrySize = Cap(kArchiveMaxEntryBytesValue, defaults.MaxEntrySize);
    limits.MaxTotalSize = Cap(kArchiveMaxTotalBytesValue, defaults.MaxTotalSize);
    return limits;
}
