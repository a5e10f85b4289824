// Arbitrary bytes through open, listing and extraction into a scratch folder.
#include <filesystem>
#include <string>

#include "platform/zip/Unzip.h"

// Drives the reader in its normal order: open, count, set the base folder, list and extract each
// entry, close. Result codes are not checked, since a refusal is a valid outcome for arbitrary
// bytes; the scratch folder is removed after each opened input.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const std::string base = (std::filesystem::temp_directory_path() / "zip_open_fuzzer").string();
    HUNZIP unzip = nullptr;
    UNZIPLIMITS limits;
    limits.MaxEntries = 64;
    // Caps of 1 MiB and 64 entries keep each run short.
    limits.MaxEntrySize = limits.MaxTotalSize = 1 << 20;
    if (UnzipOpenBuffer(&unzip, data, size, "", &limits) != ZR_OK) return 0;
    ZIPENTRY entry;
    entry.Index = static_cast<DWORD>(-1);
    UnzipGetItemA(unzip, &entry);
    const DWORD count = entry.Index;
    UnzipSetBaseDirA(unzip, base.c_str());
    for (DWORD i = 0; i < count; ++i) {
        entry.Index = i;
        if (UnzipGetItemA(unzip, &entry) == ZR_OK) UnzipItemToFileA(unzip, entry.Name, &entry);
    }
    UnzipClose(unzip);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
}
