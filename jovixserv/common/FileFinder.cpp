/*
 * Searches folders for names that fit a mask and gathers the full paths in the finder. A search
 * lists one folder into sorted entries with Windows-style attribute bits worked out from the POSIX
 * file data, descends into sub-folders if asked, then filters its own entries by mask and
 * attributes. Nested searches append to the same result list, which is not cleared between calls.
 */
#include "jovixserv/common/FileFinder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/kernel/FileAttributes.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// "*" and "?" wildcards, ASCII case ignored.
bool Wildcard(const std::string& name, const std::string& mask) {
    // Matches greedily and remembers the latest "*". On a mismatch that star takes one more
    // character and matching resumes behind it. For "abcb" and "*b", the first "b" fits but "c" is
    // left over, so the star grows to "abc" and the last "b" completes the match.
    size_t n = 0, m = 0;
    size_t starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && Lower(mask[m]) == Lower(name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Stars left at the end match the empty run; other mask characters left over mean no match.
    return m == mask.size();
}

struct Entry {
    std::string name;
    DWORD attributes = 0;
};

// Gives 0 when the entry cannot be examined, for instance because it vanished after being listed.
// Such an entry can still match by name but fails an attribute filter.
DWORD AttributesOf(const std::string& path, const std::string& name) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    DWORD attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target {};
        // A link to a folder carries both bits: it passes a folder filter, yet the reparse bit
        // keeps recursion out of it.
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    if (!name.empty() && name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// The entries of `folder` (ending with "/") other than "." and "..", in name order.
std::vector<Entry> ListFolder(const std::string& folder) {
    std::vector<Entry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return entries;
    while (const dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, AttributesOf(folder + name, name)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return Lower(x) < Lower(y); });
    });
    return entries;
}

}  // namespace

bool CFileFinder::MatchesMask(const std::string& name, const std::string& mask) {
    // The full mask is tried first. Failing that, "readme" against "read*.*" is tried again as
    // "read*", since the name has no dot.
    if (Wildcard(name, mask)) return true;
    // "name.*" and "*.*" also take names without any dot.
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
        return Wildcard(name, mask.substr(0, mask.size() - 2));
    return false;
}

int CFileFinder::FindFolders(const std::string& baseFolder, const std::string& mask, bool recurse) {
    FindOptions options;
    options.baseFolder = baseFolder;
    options.mask = mask;
    options.recurse = recurse;
    options.options = FIND_ATTRIBUTE;
    options.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return Find(options);
}

int CFileFinder::Find(const FindOptions& options) {
    const std::string base = AddTrailingSlash(options.baseFolder);
    const std::vector<Entry> entries = ListFolder(base);
    if (options.recurse) {
        for (const auto& entry : entries) {
            // A symbolic link is not a folder of this tree, wherever it leads.
            if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                // The copy changes the folder alone, so mask and filter hold at every depth. The
                // returned count is not needed, as matches land in the shared list. Descent does
                // not depend on the mask: a folder whose own name does not match is still
                // searched.
                FindOptions sub = options;
                sub.baseFolder = base + entry.name;
                Find(sub);
            }
        }
    }
    // Set after the recursion because nested calls overwrite it; this way the outermost folder
    // remains.
    m_searchFolder = base;
    for (const auto& entry : entries) {
        if (!MatchesMask(entry.name, options.mask)) continue;
        // One common bit is enough; the entry need not have all the requested ones.
        if ((options.options & FIND_ATTRIBUTE) && (entry.attributes & options.attributes) == 0) continue;
        m_results.push_back(base + entry.name + ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    }
    // Includes results from earlier calls on this finder, not just this search's matches.
    return static_cast<int>(m_results.size());
}

CPath CFileFinder::GetFilePath(int index) const {
    if (index < 0 || index >= static_cast<int>(m_results.size())) return CPath("", false, false);
    return CPath(m_results[static_cast<size_t>(index)], false, false);
}
