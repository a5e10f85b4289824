/*
 * Copies settings from an ini file into the stored settings, one key at a time, with separate
 * handling for user and password. The import takes its path as a parameter, so it also works on a
 * file other than the one FirstRunIniPath names.
 */
#include "jovixserv/app/FirstRunImport.h"

#include <cstring>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/common/IniFile.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"
#include "platform/kernel/Module.h"

std::string FirstRunIniPath() {
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path(module, length);
    const size_t slash = path.rfind('/');
    // Keeps the slash: "/opt/app/prog" becomes "/opt/app/". Without a slash nothing is left, and
    // the result is the relative path "doviv.ini".
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    return path + "doviv.ini";
}

bool ImportFirstRunSettings(const std::string& iniPath) {
    if (!CIniFile::FileExists(iniPath)) return false;
    static const char* const kKeys[] = {kUserValue,      kPasswordValue, kCameraValue,
                                        kAutologValue,   kAutostartValue, kReducedValue,
                                        kFacetrackingDisableValue};
    for (const char* key : kKeys) {
        // A key absent from the file leaves its stored value untouched.
        if (!CIniFile::RecordExists(key, "properties", iniPath)) continue;
        std::string value = CIniFile::GetValue(key, "properties", iniPath);
        if (std::strcmp(key, kPasswordValue) == 0) {
            RegSetProtectedString(key, ScrambleString(value));
            // Keeps the password away from RegSetString below, which would store it a second time
            // without the seal.
            continue;
        }
        if (std::strcmp(key, kUserValue) == 0) value = ScrambleString(value);
        RegSetString(key, value.c_str());
    }
    return true;
}
