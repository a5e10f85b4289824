#include "jovixserv/client/AccessoryArchive.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "jovixserv/client/AccessoryLimits.h"
#include "jovixserv/client/AccessoryNames.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Text.h"

namespace {

struct UnzipCloser {
    void operator()(UnzipArchive* unzip) const { UnzipClose(unzip); }
};
using UnzipHandle = std::unique_ptr<UnzipArchive, UnzipCloser>;

bool EndsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

// "\Top\rest" -> "Top"; "" when the name has no folder part.
std::string TopFolder(const std::string& reported) {
    const std::size_t end = reported.find('\\', 1);
    return end == std::string::npos ? std::string() : reported.substr(1, end - 1);
}

std::string ToSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// A folder removed with everything in it when the object goes.
struct StagingFolder {
    std::filesystem::path path;
    ~StagingFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Puts `fresh` in the place of `target` (a folder, or nothing). An existing target is
// exchanged in one step where the file system can, else moved to `aside` first and put
// back when the fresh one cannot take its place. False leaves `target` as it was.
bool ReplaceFolder(const std::filesystem::path& fresh, const std::filesystem::path& target,
                   const std::filesystem::path& aside) {
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST || errno == ENOTEMPTY) {
        if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without renameat2's flags.
    std::error_code ec;
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(target, ec));
    if (existed && rename(target.c_str(), aside.c_str()) != 0) return false;
    if (rename(fresh.c_str(), target.c_str()) == 0) return true;
    if (existed) rename(aside.c_str(), target.c_str());
    return false;
}

}  // namespace

bool IsSafeSysname(const std::string& sysname) {
    if (sysname.empty() || sysname.size() > 100) return false;
    if (sysname.find_first_of("/\\") != std::string::npos || sysname.find("..") != std::string::npos) return false;
    for (const char c : sysname)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

HRESULT UnpackAccessoryArchive(const unsigned char* data, std::size_t size, CListItem& item) {
    const UNZIPLIMITS limits = GetAccessoryArchiveLimits();
    return UnpackAccessoryArchive(data, size, item, &limits);
}

HRESULT UnpackAccessoryArchive(const unsigned char* data, std::size_t size, CListItem& item,
                               const UNZIPLIMITS* limits) {
    if (!IsSafeSysname(item.sysname))
        return LogError(TRACE_POINT(), E_INVALIDARG, L"Refused the accessory name '%s'", item.sysname.c_str());
    if (item.folder.empty()) return LogError(TRACE_POINT(), E_INVALIDARG, L"No folder for the accessory");
    HUNZIP raw = nullptr;
    if (UnzipOpenBuffer(&raw, data, size, "", limits) != ZR_OK)
        return LogError(TRACE_POINT(), E_FAIL, L"The archive of '%s' does not open", item.sysname.c_str());
    const UnzipHandle unzip(raw);
    ZIPENTRY entry;
    entry.Index = static_cast<DWORD>(-1);
    const DWORD count = UnzipGetItemA(unzip.get(), &entry) == ZR_OK ? entry.Index : 0;

    // Every entry is checked before anything is written: all of them must be safe, inside
    // the requested accessory's own folder, and packed with a method we can unpack.
    for (DWORD i = 0; i < count; ++i) {
        entry.Index = i;
        const DWORD rc = UnzipGetItemA(unzip.get(), &entry);
        if (rc == ZR_UNSAFE || rc == ZR_TOOBIG)
            return LogError(TRACE_POINT(), E_FAIL, L"The archive of '%s' has an unsafe entry %u", item.sysname.c_str(),
                            static_cast<unsigned>(i));
        if (rc == ZR_METHOD)
            return LogError(TRACE_POINT(), E_FAIL,
                            L"The archive of '%s' cannot be installed: compression method %s is not supported",
                            item.sysname.c_str(), UnzipCompressionMethodName(entry.CompressionMethod).c_str());
        if (rc != ZR_OK) continue;
        const std::string name = entry.Name;
        const bool topFolderEntry = name == "\\" + item.sysname + "\\";
        if (!topFolderEntry && TopFolder(name) != item.sysname)
            return LogError(TRACE_POINT(), E_FAIL, L"The archive of '%s' holds '%s' outside its folder",
                            item.sysname.c_str(), name.c_str());
    }

    // The archive is unpacked into a fresh folder beside the installed accessory, which is
    // replaced only once every file has been written: a failure leaves the accessory that
    // was installed before, and the record, as they were.
    namespace fs = std::filesystem;
    const fs::path folder(ToSlashes(item.folder));
    std::error_code made;
    fs::create_directories(folder, made);
    std::string pattern = (folder / (".install-" + item.sysname + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return LogError(TRACE_POINT(), E_ACCESSDENIED, L"No room to unpack '%s' in '%s'", item.sysname.c_str(),
                        folder.string().c_str());
    const StagingFolder staging{fs::path(pattern)};
    const std::string stagingBase = staging.path.string();
    CListItem result = item;
    for (DWORD i = 0; i < count; ++i) {
        entry.Index = i;
        UnzipSetBaseDirA(unzip.get(), "");
        if (UnzipGetItemA(unzip.get(), &entry) != ZR_OK) continue;
        const std::string name = entry.Name;
        // The entry's name below the staging folder: an entry that cannot be named there is skipped.
        UnzipSetBaseDirA(unzip.get(), stagingBase.c_str());
        if (UnzipGetItemA(unzip.get(), &entry) != ZR_OK) continue;
        if (EndsWith(name, '\\')) {
            if (name.size() >= 2 && name.find('\\', 1) == name.size() - 1) {
                result.sysname = name.substr(1, name.size() - 2);
                result.kind = GetToolTypeFromName(result.sysname);
            }
        } else if (name.size() > result.sysname.size() + 2) {
            const std::string rest = name.substr(1);
            const std::string file = ToSlashes(name.substr(result.sysname.size() + 2));
            if (rest.find("Color50.bmp") != std::string::npos)
                result.colorIcon = file;
            else if (rest.find("Gray50.bmp") != std::string::npos)
                result.grayIcon = file;
            else if (rest.find("Color50.gif") != std::string::npos)
                result.animatedIcon = file;
        }
        const DWORD rc = UnzipItemToFileA(unzip.get(), entry.Name, &entry);
        if (rc != ZR_OK) {
            const HRESULT hr = rc == ZR_WRITE ? E_ACCESSDENIED : E_FAIL;
            return LogError(TRACE_POINT(), hr, L"Installing '%s' failed at '%s' (%u); the installed one is kept",
                            item.sysname.c_str(), name.c_str(), static_cast<unsigned>(rc));
        }
    }

    const fs::path unpacked = staging.path / item.sysname;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(unpacked, ec))) return S_OK;  // nothing to install (an empty archive)
    const fs::path installed = folder / item.sysname;
    if (!ReplaceFolder(unpacked, installed, staging.path / "previous"))
        return LogError(TRACE_POINT(), E_ACCESSDENIED, L"Installing '%s' failed: '%s' cannot be replaced",
                        item.sysname.c_str(), installed.string().c_str());
    item = std::move(result);
    return S_OK;
}
