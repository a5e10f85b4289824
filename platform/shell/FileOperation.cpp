/*
 * Deletes a list of absolute paths, each a file, a link or a whole folder tree. Every path is
 * checked and deleted on its own, and the first error is remembered while the rest of the list
 * still runs. Folders are emptied depth first through open descriptors rather than rebuilt path
 * strings, so renaming a parent meanwhile does not redirect the work. Errors travel up as return
 * values, with 0 for success.
 */
#include "platform/shell/FileOperation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

namespace {

constexpr int kOk = 0;

int FromErrno(int err) { return static_cast<int>(platform::Win32ErrorFromErrno(err)); }

// Empties the folder open as `folder` (which this call closes), entry by entry, below
// `folder` only: every entry is opened relative to its parent with O_NOFOLLOW, so a link
// is removed as a name and never entered.
int EmptyFolder(int folder) {
    // On success the listing owns the descriptor and closedir closes it; on failure it is still
    // ours to close, after errno has been saved.
    DIR* listing = fdopendir(folder);
    if (listing == nullptr) {
        const int err = errno;
        close(folder);
        return FromErrno(err);
    }
    int result = kOk;
    // The names are collected before anything is deleted, since changing a folder while readdir
    // walks it may upset the listing.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    const int fd = dirfd(listing);
    for (const std::string& name : names) {
        struct stat info {};
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that has vanished meanwhile is as good as deleted. Otherwise the first
            // error is kept and the loop goes on.
            if (errno != ENOENT && result == kOk) result = FromErrno(errno);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (result == kOk) result = FromErrno(errno);
                continue;
            }
            // The call closes `child`. One descriptor stays open per level of nesting, so very
            // deep trees can run into the process limit.
            const int inner = EmptyFolder(child);
            if (inner != kOk && result == kOk) result = inner;
            if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && result == kOk)
                result = FromErrno(errno);
        } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT && result == kOk) {
            result = FromErrno(errno);
        }
    }
    closedir(listing);
    return result;
}

int DeleteOne(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find_first_of("*?") != std::string::npos)
        return static_cast<int>(ERROR_INVALID_NAME);
    // With a trailing slash, lstat would follow a link to its folder: "/a/link/" must become
    // "/a/link" for the link itself to be deleted. "///" shrinks to "/" and is refused.
    std::string target = path;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target == "/") return static_cast<int>(ERROR_ACCESS_DENIED);
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? DE_PATH_NOT_FOUND : FromErrno(errno);
    if (!S_ISDIR(info.st_mode)) return unlink(target.c_str()) == 0 ? kOk : FromErrno(errno);
    const int folder = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return FromErrno(errno);
    const int emptied = EmptyFolder(folder);
    // A folder that could not be emptied is left, and its first inner error is returned instead of
    // a less telling "not empty" from rmdir.
    if (emptied != kOk) return emptied;
    return rmdir(target.c_str()) == 0 ? kOk : FromErrno(errno);
}

}  // namespace

int SHFileOperationA(LPSHFILEOPSTRUCTA operation) {
    if (operation == nullptr || operation->wFunc != FO_DELETE || operation->pFrom == nullptr)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    operation->fAnyOperationsAborted = FALSE;
    if (*operation->pFrom == '\0') return static_cast<int>(ERROR_INVALID_PARAMETER);
    int result = kOk;
    // Steps over each path and its terminator: after "/a" the pointer moves 3 bytes, to the next
    // path or to the empty one that ends the list.
    for (const char* path = operation->pFrom; *path != '\0'; path += std::strlen(path) + 1) {
        const int one = DeleteOne(path);
        if (one != kOk && result == kOk) result = one;
    }
    return result;
}
