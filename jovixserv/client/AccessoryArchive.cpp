#include "jovixserv/client/AccessoryArchive.h"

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

    // Every entry is checked before anything is written: all of them must be safe and
    // inside the requested accessory's own folder.
    for (DWORD i = 0; i < count; ++i) {
        entry.Index = i;
        const DWORD rc = UnzipGetItemA(unzip.get(), &entry);
        if (rc == ZR_UNSAFE || rc == ZR_TOOBIG)
            return LogError(TRACE_POINT(), E_FAIL, L"The archive of '%s' has an unsafe entry %u", item.sysname.c_str(),
                            static_cast<unsigned>(i));
        if (rc != ZR_OK) continue;
        const std::string name = entry.Name;
        const bool topFolderEntry = name == "\\" + item.sysname + "\\";
        if (!topFolderEntry && TopFolder(name) != item.sysname)
            return LogError(TRACE_POINT(), E_FAIL, L"The archive of '%s' holds '%s' outside its folder",
                            item.sysname.c_str(), name.c_str());
    }

    const std::string folder = ToSlashes(item.folder);
    const std::filesystem::path installed = std::filesystem::path(folder) / item.sysname;
    for (DWORD i = 0; i < count; ++i) {
        entry.Index = i;
        UnzipSetBaseDirA(unzip.get(), "");
        if (UnzipGetItemA(unzip.get(), &entry) != ZR_OK) continue;
        const std::string name = entry.Name;
        // The entry's name below the folder: an entry that cannot be named there is skipped.
        UnzipSetBaseDirA(unzip.get(), folder.c_str());
        if (UnzipGetItemA(unzip.get(), &entry) != ZR_OK) continue;
        if (EndsWith(name, '\\')) {
            if (name.size() >= 2 && name.find('\\', 1) == name.size() - 1) {
                item.sysname = name.substr(1, name.size() - 2);
                item.kind = GetToolTypeFromName(item.sysname);
            }
        } else if (name.size() > item.sysname.size() + 2) {
            const std::string rest = name.substr(1);
            const std::string file = ToSlashes(name.substr(item.sysname.size() + 2));
            if (rest.find("Color50.bmp") != std::string::npos)
                item.colorIcon = file;
            else if (rest.find("Gray50.bmp") != std::string::npos)
                item.grayIcon = file;
            else if (rest.find("Color50.gif") != std::string::npos)
                item.animatedIcon = file;
        }
        const DWORD rc = UnzipItemToFileA(unzip.get(), entry.Name, &entry);
        if (rc != ZR_OK) {
            std::error_code ec;
            std::filesystem::remove_all(installed, ec);
            const HRESULT hr = rc == ZR_WRITE ? E_ACCESSDENIED : E_FAIL;
            return LogError(TRACE_POINT(), hr, L"Installing '%s' failed at '%s' (%u)", item.sysname.c_str(),
                            entry.Name, static_cast<unsigned>(rc));
        }
    }
    return S_OK;
}
