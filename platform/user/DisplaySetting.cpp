// Which display backend the first use of the display picks.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/user/DisplayCheck.h"
#include "platform/user/DisplayDriver.h"

namespace platform {
namespace {

constexpr const char* kKey = "Software\\Dezodu\\Display";
constexpr const char* kValue = "Backend";

// The setting's backend name, or empty when it is unset or names no backend.
std::string SettingBackend() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    char text[32] = {};
    // One byte of the buffer is held back, so at most 31 bytes are read and the terminator written
    // below always fits, even when the stored string carries none.
    DWORD type = 0, size = sizeof text - 1;
    const LSTATUS status = RegQueryValueEx(key, kValue, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    text[std::min<DWORD>(size, sizeof text - 1)] = '\0';
    // The table's spelling is returned, not the user's: a stored "X11" comes back as "x11", so
    // callers can compare exactly.
    for (const char* name : {"headless", "x11"})
        if (strcasecmp(text, name) == 0) return name;
    return {};
}

}  // namespace

bool HaveDisplay() {
    const char* forced = std::getenv("DEZODU_DISPLAY");
    // The variable, once set, hides the setting, and any value but exactly "x11" counts as
    // headless, the same reading as in PreferredDisplay.
    const bool headlessAsked = forced != nullptr ? std::strcmp(forced, "x11") != 0 : SettingBackend() == "headless";
    if (headlessAsked) return true;
    // Display() has to be created to know: its name is "headless" when X11 was preferred but did
    // not open.
    return std::strcmp(Display().Name(), "headless") != 0;
}

std::string PreferredDisplay() {
    if (const char* forced = std::getenv("DEZODU_DISPLAY"); forced != nullptr)
        return std::strcmp(forced, "x11") == 0 ? "x11" : "headless";
    if (std::string setting = SettingBackend(); !setting.empty()) return setting;
    return std::getenv("DISPLAY") != nullptr ? "x11" : "headless";
}

}  // namespace platform
