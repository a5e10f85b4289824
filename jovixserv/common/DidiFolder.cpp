/*
 * Finds the Didi folder, creates it when missing and copies its path to the caller. The first
 * successful call stores the path in a shared string; later calls copy that string without looking
 * at the disk, until it is forgotten. One mutex covers both the search and the copy.
 */
#include "jovixserv/common/DidiFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Places.h"

namespace {

std::mutex g_lock;
std::string g_cached;  // guarded by g_lock; empty until found

// The per-user data folder of the program, created when missing (like the shell's
// application data folder with its create flag).
HRESULT DataFolder(std::string& folder) {
    const auto dir = platform::XdgDataHome() / "dezodu";
    if (!platform::CreateDirectories(dir, 0700))
        return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(errno ? errno : ENOENT));
    folder = dir.string();
    // Counts one more character for the slash that would follow.
    if (folder.size() + 1 >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return S_OK;
}

}  // namespace

HRESULT GetDidiFolder(char* path) {
    if (path == nullptr) return TRACE_POINT().Check(E_POINTER);
    std::lock_guard lock(g_lock);
    if (g_cached.empty()) {
        std::string folder;
        // Cleared so that an older error is not reported for this failure; if it stays zero,
        // ENOENT stands in.
        errno = 0;
        if (HRESULT hr = DataFolder(folder); FAILED(hr)) return TRACE_POINT().Check(hr);
        const std::string didi = folder + "/Didi";
        struct stat st {};
        const bool exists = stat(didi.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // The second stat confirms that a folder really stands there after mkdir.
        if (!exists && (mkdir(didi.c_str(), 0700) != 0 || stat(didi.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return E_FAIL;
        const std::string withSlash = didi + "/";
        // A length equal to MAX_PATH is refused too, as the terminator needs a place.
        if (withSlash.size() >= MAX_PATH) return TRACE_POINT().Check(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
        g_cached = withSlash;
    }
    std::memcpy(path, g_cached.c_str(), g_cached.size() + 1);
    return S_OK;
}

void ForgetDidiFolder() {
    std::lock_guard lock(g_lock);
    g_cached.clear();
}
