/*
 * Keeps a setting sealed by wrapping the plain settings calls. Writing seals the text, encodes it
 * in Base64 and puts the marker in front; reading looks for the marker and undoes these steps in
 * reverse.
 */
#include "jovixserv/common/ProtectedSetting.h"

#include <cstring>

#include "jovixserv/common/Base64.h"
#include "jovixserv/common/Settings.h"
#include "platform/protect/Protect.h"

bool RegSetProtectedString(const char* name, const std::string& text) {
    if (name == nullptr) return false;
    if (text.empty()) return RegSetString(name, "");
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{};
    // With the user interface forbidden, a call that would need a prompt fails instead.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    const std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    // Sealed bytes may contain zeros, at which RegSetString would end the text; Base64 has none.
    const std::string stored = kProtectedValuePrefix + Base64Encode(sealed);
    // The terminating zero counts too, so 511 characters are the most that fit in 512 bytes.
    if (stored.size() >= kMaxSettingBytes) return false;  // it could not be read back
    return RegSetString(name, stored.c_str());
}

std::string RegGetProtectedString(const char* name) {
    const std::string stored = RegGetString(name);
    const size_t prefix = std::strlen(kProtectedValuePrefix);
    // This also returns the empty text of a missing value.
    if (stored.compare(0, prefix, kProtectedValuePrefix) != 0) return stored;
    std::string sealed = Base64Decode(stored.substr(prefix));
    if (sealed.empty()) return {};
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(sealed.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    std::string text(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return text;
}
