/*
 * Writes, removes and reads class, program-id and category keys under HKEY_CLASSES_ROOT. Writers
 * go through WriteKey and removers through DeleteTree, which turn registry statuses into HRESULTs;
 * readers use ReadString and KeyExists and answer found or not found. Nothing is cached, so the
 * registry is the only state shared between calls. A sequence of writes stops at its first failure
 * and keeps what it has already written. RegisterClassKey clears the class key first, so
 * implemented categories must be registered after it.
 */
#include "platform/com/ClassRegistration.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "platform/com/ClassFactory.h"
#include "platform/com/GuidText.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"

namespace platform {
namespace {

std::wstring ClassKeyPath(REFCLSID clsid) { return L"CLSID\\" + GuidString(clsid); }

HRESULT WriteFailure(LSTATUS status) {
    return status == ERROR_ACCESS_DENIED || status == ERROR_CANTWRITE ? REGDB_E_WRITEREGDB
                                                                      : HRESULT_FROM_WIN32(status);
}

// Creates HKCR\<path> and sets its default value (when `value` is given) and named values.
HRESULT WriteKey(const std::wstring& path, const std::wstring* value,
                 std::initializer_list<std::pair<const wchar_t*, std::wstring>> named = {}) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, static_cast<LPWSTR>(nullptr),
                                    REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return WriteFailure(status);
    // After the first failure later calls do nothing, so status keeps the first error and the key
    // is still closed below.
    auto set = [&](const wchar_t* name, const std::wstring& data) {
        if (status != ERROR_SUCCESS) return;
        // REG_SZ data is sized in bytes with its terminator: "Both" is 5 characters, 20 bytes when
        // wchar_t has 4.
        status = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    };
    if (value) set(static_cast<const wchar_t*>(nullptr), *value);
    for (const auto& [name, data] : named) set(name, data);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : WriteFailure(status);
}

HRESULT DeleteTree(const std::wstring& path) {
    const LSTATUS status = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
    // A missing key is success, which lets RegisterClassKey clear a class that was never
    // registered.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
    return WriteFailure(status);
}

// The key's string value, or false when the key or the value is missing.
bool ReadString(const std::wstring& path, const wchar_t* name, std::wstring& out) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = 0;
    bool ok = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    if (ok) {
        // One spare character covers a size that is not a whole number of characters. With a
        // 4-byte wchar_t, a stored "Both" of 20 bytes gets 6 characters; the second query reports
        // 20 bytes, the resize leaves 5, and trimming the terminator leaves 4.
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        ok = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &bytes) ==
             ERROR_SUCCESS;
        if (ok) {
            data.resize(bytes / sizeof(wchar_t));
            while (!data.empty() && data.back() == L'\0') data.pop_back();
            out = std::move(data);
        }
    }
    RegCloseKey(key);
    return ok;
}

bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

HRESULT RegisterClassKey(const ClassRegistration& r) {
    const std::wstring base = ClassKeyPath(r.clsid);
    // Clearing first keeps servers or program ids of an earlier registration from surviving when
    // their fields are now empty.
    HRESULT hr = DeleteTree(base);
    if (SUCCEEDED(hr)) hr = WriteKey(base, &r.description);
    if (SUCCEEDED(hr) && !r.inprocServer.empty()) {
        if (r.threadingModel.empty())
            hr = WriteKey(base + L"\\InprocServer32", &r.inprocServer);
        else
            hr = WriteKey(base + L"\\InprocServer32", &r.inprocServer, {{L"ThreadingModel", r.threadingModel}});
    }
    if (SUCCEEDED(hr) && !r.localServer.empty()) hr = WriteKey(base + L"\\LocalServer32", &r.localServer);
    if (SUCCEEDED(hr) && !r.progId.empty()) hr = WriteKey(base + L"\\ProgID", &r.progId);
    if (SUCCEEDED(hr) && !r.versionIndependentProgId.empty())
        hr = WriteKey(base + L"\\VersionIndependentProgID", &r.versionIndependentProgId);
    return hr;
}

HRESULT UnregisterClassKey(REFCLSID clsid) { return DeleteTree(ClassKeyPath(clsid)); }

HRESULT RegisterProgId(const std::wstring& progId, const std::wstring& description, REFCLSID clsid,
                       const std::wstring& curVer) {
    // An empty id would name the classes root itself, and a backslash would reach into a deeper
    // key.
    if (progId.empty() || progId.find(L'\\') != std::wstring::npos) return E_INVALIDARG;
    HRESULT hr = WriteKey(progId, &description);
    const std::wstring clsidText = GuidString(clsid);
    if (SUCCEEDED(hr)) hr = WriteKey(progId + L"\\CLSID", &clsidText);
    if (SUCCEEDED(hr) && !curVer.empty()) hr = WriteKey(progId + L"\\CurVer", &curVer);
    return hr;
}

HRESULT UnregisterProgId(const std::wstring& progId) {
    // The same test matters more here: an empty id would aim the recursive delete at the whole
    // classes root.
    if (progId.empty() || progId.find(L'\\') != std::wstring::npos) return E_INVALIDARG;
    return DeleteTree(progId);
}

HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories) {
    // The key carries no value; ClassesImplementingCategory looks only for its existence.
    for (const auto& category : categories)
        if (HRESULT hr = WriteKey(ClassKeyPath(clsid) + L"\\Implemented Categories\\" + GuidString(category), nullptr);
            FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT UnRegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories) {
    const std::wstring base = ClassKeyPath(clsid) + L"\\Implemented Categories";
    for (const auto& category : categories)
        if (HRESULT hr = DeleteTree(base + L"\\" + GuidString(category)); FAILED(hr)) return hr;
    // An emptied list goes with its last entry.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, base.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t name[CHARS_IN_GUID + 1];
        // A name too long for this buffer gives a status other than ERROR_NO_MORE_ITEMS, so the
        // list counts as not empty and stays.
        DWORD size = CHARS_IN_GUID + 1;
        const bool empty =
            RegEnumKeyEx(key, 0, name, &size, nullptr, static_cast<LPWSTR>(nullptr), nullptr, nullptr) ==
            ERROR_NO_MORE_ITEMS;
        RegCloseKey(key);
        if (empty) return DeleteTree(base);
    }
    return S_OK;
}

std::vector<CLSID> ClassesImplementingCategory(REFCATID category) {
    std::vector<CLSID> found;
    HKEY classes = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS) return found;
    const std::wstring suffix = L"\\Implemented Categories\\" + GuidString(category);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Reset on each pass because the call overwrites it with the length of the name.
        DWORD size = 256;
        const LSTATUS status =
            RegEnumKeyEx(classes, index, name, &size, nullptr, static_cast<LPWSTR>(nullptr), nullptr, nullptr);
        // A name that does not fit 255 characters cannot be a class id; the loop still moves on to
        // the next index.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        GUID clsid{};
        if (ParseGuid(name, clsid) && KeyExists(L"CLSID\\" + std::wstring(name) + suffix)) found.push_back(clsid);
    }
    RegCloseKey(classes);
    return found;
}

std::wstring ModulePathOfAddress(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    // realpath makes the loader's path absolute and follows symbolic links, so it fails when the
    // file is no longer there.
    if (!realpath(info.dli_fname, resolved)) return {};
    return Utf8ToWide(resolved);
}

HRESULT RegisterInprocClass(REFCLSID clsid, const std::wstring& description, const std::wstring& threadingModel,
                            const void* addressInModule) {
    ClassRegistration registration;
    registration.clsid = clsid;
    registration.description = description;
    registration.inprocServer = ModulePathOfAddress(addressInModule);
    // Tested before RegisterClassKey, whose clearing step would otherwise remove an existing
    // registration for nothing.
    if (registration.inprocServer.empty()) return SELFREG_E_CLASS;
    registration.threadingModel = threadingModel;
    return RegisterClassKey(registration);
}

bool ReadClassesRootString(const std::wstring& path, const wchar_t* name, std::wstring& value) {
    return ReadString(path, name, value);
}

HRESULT WriteClassesRootString(const std::wstring& path, const wchar_t* name, const std::wstring* value) {
    // WriteKey's value parameter sets the default value, and null there creates the key alone; a
    // name given without a value is not used.
    if (name == nullptr || value == nullptr) return WriteKey(path, value);
    return WriteKey(path, nullptr, {{name, *value}});
}

HRESULT DeleteClassesRootKey(const std::wstring& path) {
    const HRESULT hr = DeleteTree(path);
    if (FAILED(hr)) return hr;
    // Makes sure the key itself goes too; if the tree delete already took it, not found is
    // success.
    const LSTATUS status = RegDeleteKey(HKEY_CLASSES_ROOT, path.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : WriteFailure(status);
}

bool ReadClassServers(REFCLSID clsid, ClassServers& servers) {
    const std::wstring base = ClassKeyPath(clsid);
    if (!KeyExists(base)) return false;
    // ReadString leaves its output alone when a value is missing, so old contents must be cleared
    // here.
    servers = {};
    ReadString(base + L"\\InprocServer32", nullptr, servers.inprocServer);
    // The flag separates an absent value from one present but empty.
    servers.hasThreadingModel = ReadString(base + L"\\InprocServer32", L"ThreadingModel", servers.threadingModel);
    ReadString(base + L"\\LocalServer32", nullptr, servers.localServer);
    return true;
}

}  // namespace platform
