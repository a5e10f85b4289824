/*
 * Reads the path of the running executable from the /proc/self/exe link and hands it out in the
 * caller's buffer. Both GetModuleFileName forms refuse a non-null module, then pass the path,
 * converted to wide characters for the W form, to CopyCut, which cuts, terminates and sets the
 * last error.
 */
#include "platform/kernel/Module.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"

namespace platform {

std::string ExecutablePath() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink neither terminates the text nor reports a cut, so a result that fills all 4096
    // bytes counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    return path;
}

}  // namespace platform

namespace {
template <typename Char>
DWORD CopyCut(const std::basic_string<Char>& path, Char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.empty()) {
        buffer[0] = 0;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // One place is kept for the terminator: size 5 and "/bin/app" give "/bin", return 4 and
    // ERROR_INSUFFICIENT_BUFFER.
    const size_t n = std::min<size_t>(path.size(), size - 1);
    std::copy_n(path.c_str(), n, buffer);
    buffer[n] = 0;
    SetLastError(n < path.size() ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
    return static_cast<DWORD>(n);
}
}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyCut(platform::Utf8ToWide(platform::ExecutablePath()), buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyCut(platform::ExecutablePath(), buffer, size);
}
