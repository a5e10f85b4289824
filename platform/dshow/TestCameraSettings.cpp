/*
 * Loads and saves the test camera's settings in the current user's registry. Load starts from the
 * defaults in the class and replaces a value only when it is present with the expected type, so a
 * missing key or value is not an error. Save creates the key if needed.
 */
#include "platform/dshow/TestCameraSettings.h"

#include <vector>

#include "platform/registry/Registry.h"

namespace {
constexpr const wchar_t* kKey = L"Software\\Dezodu\\TestCamera";

// Leaves `value` untouched on failure, so the caller assigns a setting only after true is
// returned.
bool ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof(DWORD);
    DWORD data = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
        return false;
    value = data;
    return true;
}
}  // namespace

TestCameraSettings TestCameraSettings::Load() {
    TestCameraSettings settings;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return settings;
    DWORD value = 0;
    if (ReadDword(key, L"Enabled", value)) settings.enabled = value != 0;
    if (ReadDword(key, L"Motion", value)) settings.motion = value != 0;
    DWORD type = 0, size = 0;
    // The first query gets the type and the size in bytes, the second the text.
    if (RegQueryValueEx(key, L"Picture", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size >= sizeof(wchar_t)) {
        // The extra zero element ends a string stored without a terminator: with two-byte
        // characters, 10 bytes give 5 + 1 elements.
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueEx(key, L"Picture", nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) ==
            ERROR_SUCCESS)
            settings.picture = text.data();
    }
    RegCloseKey(key);
    return settings;
}

bool TestCameraSettings::Save() const {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    DWORD enabledValue = enabled ? 1 : 0, motionValue = motion ? 1 : 0;
    // The && chain stops at the first failure; values written before it stay written.
    bool ok = RegSetValueEx(key, L"Enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabledValue),
                            sizeof(DWORD)) == ERROR_SUCCESS &&
              RegSetValueEx(key, L"Motion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&motionValue),
                            sizeof(DWORD)) == ERROR_SUCCESS &&
              RegSetValueEx(key, L"Picture", 0, REG_SZ, reinterpret_cast<const BYTE*>(picture.c_str()),
                            static_cast<DWORD>((picture.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
