// What the file and folder dialogs show of a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The visible entries of a folder (names not starting with a dot), each list sorted without
// regard to case.
struct FolderListing {
    std::vector<std::wstring> folders;
    std::vector<std::wstring> files;  // only those the caller wants
};

// Lists `folder`; `wantFile` takes the UTF-8 names of the files to list (none without it). An
// unreadable folder lists what could be read, possibly nothing.
FolderListing ListFolder(const std::filesystem::path& folder,
                         const std::function<bool(const std::string&)>& wantFile = {});

// Whether `path` is a folder (false where it cannot be told).
bool IsFolder(const std::filesystem::path& path);

}  // namespace platform
