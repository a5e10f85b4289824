// CFileFinder: lists the entries of a folder that match a file mask and, optionally,
// attribute bits. Results accumulate across calls on one finder.
//
// Masks follow the system's file search: "*" stands for any run of characters, "?" for
// one, letters match without regard to ASCII case, and a mask ending in ".*" also
// matches names without a dot ("*.*" matches everything). Entries of one folder come in
// name order. Recursion never enters symbolic links.
#pragma once

#include <string>
#include <vector>

#include "jovixserv/common/Path.h"
#include "platform/kernel/WinTypes.h"

class CFileFinder {
public:
    // Option bit: keep only entries that have at least one of the attribute bits.
    static constexpr DWORD FIND_ATTRIBUTE = 0x10;

    struct FindOptions {
        std::string baseFolder;
        std::string mask = "*.*";
        bool recurse = false;
        DWORD options = 0;
        DWORD attributes = 0;  // FILE_ATTRIBUTE_* bits, used with FIND_ATTRIBUTE
    };

    CFileFinder() = default;
    virtual ~CFileFinder() = default;

    // Folders only (FILE_ATTRIBUTE_DIRECTORY) matching `mask`; the number of results.
    int FindFolders(const std::string& baseFolder, const std::string& mask, bool recurse);
    // Appends every match (sub-folders' matches first when recursing) with its full path;
    // a folder's path ends with "/". Folders that cannot be read give nothing. Returns the
    // number of results.
    int Find(const FindOptions& options);

    int GetFileCount() const { return static_cast<int>(m_results.size()); }
    // The result at `index` taken as a file path; an empty path outside the results.
    CPath GetFilePath(int index) const;
    const std::string& GetSearchFolder() const { return m_searchFolder; }

    // True when `name` matches the file mask `mask`.
    static bool MatchesMask(const std::string& name, const std::string& mask);

private:
    std::vector<std::string> m_results;
    std::string m_searchFolder;
};
