// The caps on a downloaded accessory archive, values of the application key: decimal
// numbers of at least 1; a missing or malformed value keeps the default (UNZIPLIMITS).
#pragma once

#include "platform/zip/Unzip.h"

// "accessory_max_entries": the most entries an archive may hold (default 10000).
inline constexpr char kArchiveMaxEntriesValue[] = "accessory_max_entries";
// "accessory_max_entry_bytes": the largest unpacked size of one entry (default 256 MiB).
inline constexpr char kArchiveMaxEntryBytesValue[] = "accessory_max_entry_bytes";
// "accessory_max_total_bytes": the largest unpacked size of the whole archive (default 1 GiB).
inline constexpr char kArchiveMaxTotalBytesValue[] = "accessory_max_total_bytes";

// The caps as the settings give them now.
UNZIPLIMITS GetAccessoryArchiveLimits();
