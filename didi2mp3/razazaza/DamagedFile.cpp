/*
 * Renames a damaged file to a time-stamped name beside it, counting attempts upwards until a name
 * is free, and reports the outcome as an HRESULT built from errno.
 */
#include "didi2mp3/razazaza/DamagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/kernel/LastError.h"

namespace razazaza {

namespace {

constexpr int kMostAttempts = 1000;

// Renames `from` to `to` unless `to` exists; errno tells why not. Where the file system
// cannot rename that way, a hard link and an unlink do the same.
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The kernel checks for the target and renames in one step, so no other process can create the
    // name in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link fails with EEXIST when the target exists, so this path never replaces a file either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        // The new link is removed again so that the file keeps only its old name; errno is saved
        // because that unlink may overwrite the value the caller reads.
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path DamagedFileName(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                                      int attempt) {
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    if (strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) stamp[0] = '\0';
    std::string name = file.filename().string() + ".damaged-" + stamp;
    // The first attempt has no suffix; attempt 3 ends in "-3".
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return file.parent_path() / name;
}

HRESULT SetAsideDamagedFile(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                            std::filesystem::path& setAside) {
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
        const std::filesystem::path target = DamagedFileName(file, now, attempt);
        if (RenameWithoutReplacing(file, target)) {
            setAside = target;
            return S_OK;
        }
        // Only a taken name is worth another attempt; any other error ends the search.
        if (errno != EEXIST) return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(errno));
    }
    return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(EEXIST));
}

}  // namespace razazaza
