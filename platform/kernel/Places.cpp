/*
 * Finds the user's base folders from the environment and prepares a private runtime folder. The
 * XDG lookups share FromEnv, which falls back to a path under HomeDir, and they create nothing.
 * The two runtime queries both run CheckRuntimeDir, so each of them may create the folder and each
 * repeats the checks.
 */
#include "platform/kernel/Places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

namespace platform {

namespace fs = std::filesystem;

namespace {
fs::path FromEnv(const char* name, const char* fallbackUnderHome) {
    const char* value = std::getenv(name);
    // Relative values are invalid by the XDG rules and are ignored.
    if (value != nullptr && value[0] == '/') return fs::path(value);
    return HomeDir() / fallbackUnderHome;
}
}  // namespace

fs::path HomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home);
    // With HOME unset or relative, the user database decides; the root folder is the last resort,
    // so the result is never empty.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path XdgDataHome() { return FromEnv("XDG_DATA_HOME", ".local/share"); }
fs::path XdgConfigHome() { return FromEnv("XDG_CONFIG_HOME", ".config"); }
fs::path XdgStateHome() { return FromEnv("XDG_STATE_HOME", ".local/state"); }

bool CreateDirectories(const fs::path& dir, unsigned mode) {
    if (dir.empty()) return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // The root is its own parent, which ends the recursion there; a bare relative name has no
    // parent and is made in the current folder.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (!CreateDirectories(dir.parent_path(), mode)) return false;
    }
    // EEXIST is no failure, since another process may have made the folder after the check above;
    // the last stat confirms that a folder stands there.
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The runtime folder, or why it cannot be used (then the path is empty).
fs::path CheckRuntimeDir(std::string* problem) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    fs::path dir = (base != nullptr && base[0] == '/') ? fs::path(base) / "dezodu"
                                                        : fs::path("/tmp") / ("dezodu-" + std::to_string(getuid()));
    const auto fail = [&](const std::string& why) {
        if (problem) *problem = "the runtime folder " + dir.string() + " " + why;
        return fs::path();
    };
    // The plain mkdir covers the usual case; the parents are made only when it fails, for example
    // because the base folder is missing.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (!CreateDirectories(dir.parent_path(), 0700) || (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST))
            return fail(std::string("cannot be made: ") + std::strerror(errno));
    }
    struct stat st {};
    // A folder someone else planted, or one that others may enter, is not ours to use.
    if (lstat(dir.c_str(), &st) != 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
    // lstat does not follow links, so a link to a good folder is refused here too.
    if (!S_ISDIR(st.st_mode)) return fail("is not a folder (a link or a file stands there)");
    if (st.st_uid != getuid())
        return fail("belongs to another user (uid " + std::to_string(st.st_uid) + "); set XDG_RUNTIME_DIR to a " +
                    "folder of your own");
    // Any group or other bit refuses the folder: 0750 leaves 0050 under the mask and is reported
    // as "0750".
    if ((st.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return fail(std::string("is open to other users (mode ") + mode + "); make it 0700");
    }
    if (problem) problem->clear();
    return dir;
}

}  // namespace

fs::path RuntimeDir() { return CheckRuntimeDir(nullptr); }

std::string RuntimeDirProblem() {
    std::string problem;
    CheckRuntimeDir(&problem);
    return problem;
}

}  // namespace platform
