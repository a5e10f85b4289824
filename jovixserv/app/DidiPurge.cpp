/*
 * PurgeFolderTree accepts a real directory only and hands it to PurgeBelow, which works depth
 * first: it empties each subfolder by calling itself and then tries to remove the subfolder.
 */
#include "jovixserv/app/DidiPurge.h"

#include <strings.h>

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool NameIs(const fs::path& entry, const char* name) {
    return strcasecmp(entry.filename().c_str(), name) == 0;
}

void PurgeBelow(const fs::path& folder) {
    std::error_code error;
    // The entries are gathered before the first deletion, so the folder does not change under the
    // iterator.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        // Tested before the type, so a folder of this name is not even entered.
        if (NameIs(path, "_User_Didi3")) continue;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error) continue;
        if (fs::is_directory(status)) {
            PurgeBelow(path);
            fs::remove(path, error);  // only when it is empty now
        } else if (!NameIs(path, "library.xml")) {
            fs::remove(path, error);  // a link goes itself, never what it points at
        }
    }
}

}  // namespace

bool PurgeFolderTree(const fs::path& folder) {
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder gives false here.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
    PurgeBelow(folder);
    return true;
}
