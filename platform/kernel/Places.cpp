#include "platform/kernel/Places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (!CreateDirectories(dir.parent_path(), mode)) return false;
    }
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

fs::path RuntimeDir() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    fs::path dir = (base != nullptr && base[0] == '/') ? fs::path(base) / "dezodu"
                                                        : fs::path("/tmp") / ("dezodu-" + std::to_string(getuid()));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (!CreateDirectories(dir.parent_path(), 0700) || (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST))
            return {};
    }
    struct stat st {};
    // A folder someone else planted, or one that others may enter, is not ours to use.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
        return {};
    return dir;
}

}  // namespace platform
