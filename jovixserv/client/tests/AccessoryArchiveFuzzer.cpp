// Arbitrary bytes through the accessory unpacker, into a scratch Didi folder. Whatever
// the archive holds, nothing may appear beside the requested accessory's own folder, and
// the completed record must still name that folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "jovixserv/client/AccessoryArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("accessory_unpack_fuzzer." + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    CListItem item;
    item.folder = base.string() + "/";
    item.sysname = "Hat_red_01";
    item.kind = 1;
    UNZIPLIMITS limits;
    limits.MaxEntries = 64;
    limits.MaxEntrySize = limits.MaxTotalSize = 1 << 20;
    UnpackAccessoryArchive(data, size, item, &limits);
    if (item.sysname != "Hat_red_01") std::abort();
    for (const auto& entry : std::filesystem::directory_iterator(base, ec))
        if (entry.path().filename() != "Hat_red_01") std::abort();
    std::filesystem::remove_all(base, ec);
    return 0;
}
