// Emptying the Didi data folder after an update from an old version: everything below the
// folder goes, except folders named "_User_Didi3" and files named "library.xml" (names
// compared ignoring case), at every depth. Symbolic links are removed as entries, never
// followed, so nothing outside the folder is touched; a folder that is not empty afterwards
// stays. Failures of single deletions are ignored.
#pragma once

#include <filesystem>

// Purges below `folder` (the folder itself stays); false when it is not a directory.
bool PurgeFolderTree(const std::filesystem::path& folder);
