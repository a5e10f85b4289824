/*
 * Keeps filter registrations as registry keys and reads them back as a device list. Registration,
 * removal and listing all build their path through InstanceKey, so a change to that layout affects
 * all three together. The mapper object holds no state of its own: the registry is the only store,
 * and registry errors from registration and removal reach the caller as HRESULTs.
 */
#include "platform/dshow/FilterMapper.h"

#include "platform/com/GuidText.h"
#include "platform/registry/Registry.h"

namespace {

std::wstring GuidString(REFGUID guid) {
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return text;
}

std::wstring InstanceKey(REFCLSID category) { return L"CLSID\\" + GuidString(category) + L"\\Instance"; }

// Win32 codes are positive, so SUCCEEDED would accept them unconverted; ERROR_FILE_NOT_FOUND (2)
// becomes 0x80070002.
HRESULT FromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<std::uint32_t>(status));
}

// The stored size is in bytes and counts the terminating null, so "abc" is written as four
// wchar_t.
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool ReadString(HKEY key, const wchar_t* name, std::wstring& value) {
    wchar_t buffer[512] = {};
    // Holding back one element of the zeroed buffer keeps the text terminated even if the stored
    // value lacks its null. A value that does not fit fails the query, and `value` is then left
    // unchanged.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    value = buffer;
    return true;
}

}  // namespace

CFilterMapper2::CFilterMapper2(IUnknown* outer, HRESULT*) : CUnknown(L"Filter mapper", outer) {}

HRESULT CFilterMapper2::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_IFilterMapper2)) return GetInterface(static_cast<IFilterMapper2*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CFilterMapper2::RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                       LPCOLESTR instance, const REGFILTER2* data) {
    if (name == nullptr || data == nullptr) return E_POINTER;
    if (moniker != nullptr || category == nullptr || data->dwVersion != 2) return E_INVALIDARG;
    const std::wstring path = InstanceKey(*category) + L"\\" + (instance != nullptr ? instance : GuidString(filter));
    HKEY key = nullptr;
    // Opens the key if it already exists, so registering the same instance again overwrites its
    // values.
    LSTATUS status =
        RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return FromStatus(status);
    status = SetString(key, L"FriendlyName", name);
    // The first failed write skips the later ones; its status is returned after the key is closed.
    if (status == ERROR_SUCCESS) status = SetString(key, L"CLSID", GuidString(filter));
    const DWORD merit = data->dwMerit;
    if (status == ERROR_SUCCESS)
        status = RegSetValueEx(key, L"Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit), sizeof merit);
    RegCloseKey(key);
    return FromStatus(status);
}

HRESULT CFilterMapper2::UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
    if (category == nullptr) return E_INVALIDARG;
    // The instance must be the one given at registration, or null both times, for the paths to
    // match.
    const std::wstring path = InstanceKey(*category) + L"\\" + (instance != nullptr ? instance : GuidString(filter));
    return FromStatus(RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str()));
}

namespace platform {

std::vector<RegisteredDevice> RegisteredCategoryFilters(REFCLSID category) {
    std::vector<RegisteredDevice> devices;
    HKEY instances = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, InstanceKey(category).c_str(), 0, KEY_READ, &instances) != ERROR_SUCCESS)
        return devices;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        // Reset on each pass, because the call replaces the capacity with the length of the name
        // it returned.
        DWORD nameSize = 256;
        if (RegEnumKeyEx(instances, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY entry = nullptr;
        if (RegOpenKeyEx(instances, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
        RegisteredDevice device;
        std::wstring clsid;
        if (ReadString(entry, L"CLSID", clsid) && SUCCEEDED(CLSIDFromString(clsid.c_str(), &device.clsid))) {
            // An entry without a readable friendly name is still listed, under its key name.
            if (!ReadString(entry, L"FriendlyName", device.friendlyName)) device.friendlyName = name;
            devices.push_back(std::move(device));
        }
        RegCloseKey(entry);
    }
    RegCloseKey(instances);
    return devices;
}

}  // namespace platform
