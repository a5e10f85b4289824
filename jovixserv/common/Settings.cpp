/*
 * Reads and writes values of the application key through the registry calls. Both getters go
 * through ReadSetting, which tries the user's key and then the machine's, and both setters through
 * WriteSetting, which touches the user's key alone. Each call opens the key afresh and closes it
 * on return, so no handle or cached value is shared between calls.
 */
#include "jovixserv/common/Settings.h"

#include <cstring>
#include <vector>

#include "platform/registry/Registry.h"

const char* const kAppKeyPath = "Software\\Zuvazo\\Doviv";

namespace {

// Closes a key when it goes.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (m_key) RegCloseKey(m_key);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // For one open call per object: a second would overwrite the first handle without closing it.
    PHKEY Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Reads a value of the application key, at most kMaxSettingBytes bytes, from the current
// user's key or, when that has no such value, from the machine's.
LSTATUS ReadSetting(const char* name, std::vector<BYTE>& data) {
    LSTATUS result = static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        OpenKey key;
        result = RegOpenKeyEx(root, kAppKeyPath, 0, KEY_READ, key.Out());
        if (result == ERROR_SUCCESS) {
            data.assign(kMaxSettingBytes, 0);
            DWORD size = kMaxSettingBytes;
            result = RegQueryValueEx(key.Get(), name, nullptr, nullptr, data.data(), &size);
            // Cuts the buffer to the bytes really read, so the callers can take data.size() as the
            // value's length.
            if (result == ERROR_SUCCESS) data.resize(size);
        }
        // Only "not found", for the key or the value, moves on to the machine's key. Another
        // failure, such as a user's value over 512 bytes, ends the search, so the machine's value
        // doesn't silently stand in for it.
        if (result != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) break;
    }
    return result;
}

bool WriteSetting(const char* name, DWORD type, const BYTE* data, DWORD size) {
    OpenKey key;
    // Opens the key when it exists and creates it otherwise, so a first write needs no
    // RegCreateAppKey before it.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kAppKeyPath, 0, static_cast<LPSTR>(nullptr), REG_OPTION_NON_VOLATILE,
                       KEY_WRITE, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueEx(key.Get(), name, 0, type, data, size) == ERROR_SUCCESS;
}

}  // namespace

std::string RegGetString(const char* name) {
    if (name == nullptr) return {};
    std::vector<BYTE> data;
    if (ReadSetting(name, data) != ERROR_SUCCESS) return {};
    const auto* text = reinterpret_cast<const char*>(data.data());
    // The length is bounded by the data because a stored text need not end with a zero.
    return std::string(text, strnlen(text, data.size()));
}

bool RegSetString(const char* name, const char* text) {
    if (name == nullptr || text == nullptr) return false;
    return WriteSetting(name, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
}

bool RegGetBinary(const char* name, void* buffer, DWORD size) {
    if (name == nullptr || buffer == nullptr) return false;
    std::vector<BYTE> data;
    // A shorter value succeeds and leaves the rest of the buffer as it was; the caller isn't told
    // the length.
    if (ReadSetting(name, data) != ERROR_SUCCESS || data.size() > size) return false;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    return true;
}

bool RegSetBinary(const char* name, const void* data, DWORD count) {
    if (name == nullptr || data == nullptr) return false;
    return WriteSetting(name, REG_BINARY, static_cast<const BYTE*>(data), count);
}

bool RegAppKeyExists() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        OpenKey key;
        if (RegOpenKeyEx(root, kAppKeyPath, 0, KEY_READ, key.Out()) == ERROR_SUCCESS) return true;
    }
    return false;
}

bool RegCreateAppKey() {
    OpenKey key;
    return RegCreateKeyEx(HKEY_CURRENT_USER, kAppKeyPath, 0, static_cast<LPSTR>(nullptr), REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) == ERROR_SUCCESS;
}
