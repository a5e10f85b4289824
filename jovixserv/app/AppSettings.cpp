/*
 * Reads the main program's settings as text from the registry helpers and turns them into usable
 * addresses, hosts, flags and a wait time. Missing or unusable text gives a default, and the
 * community and streaming addresses fall back to the web site's own.
 */
#include "jovixserv/app/AppSettings.h"

#include <cctype>

#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/Settings.h"

namespace {

// The address stored as `value`, or `fallback` when none is stored; trailing slashes dropped.
std::string SiteAddress(const char* value, const std::string& fallback) {
    std::string address = RegGetString(value);
    while (!address.empty() && address.back() == '/') address.pop_back();
    // The test follows the trimming, so a stored value of slashes alone also counts as none.
    if (address.empty()) address = fallback;
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

}  // namespace

std::string GetWebsiteAddress() { return SiteAddress(kWebsiteValue, kDefaultServerAddress); }

std::string GetCommunitySiteAddress() { return SiteAddress(kCommunitySiteValue, GetWebsiteAddress()); }

std::string GetStreamingSiteAddress() { return SiteAddress(kStreamingSiteValue, GetWebsiteAddress()); }

std::string GetWebsiteHost() {
    std::string host = GetWebsiteAddress();
    if (const auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    if (const auto path = host.find_first_of("/?#"); path != std::string::npos) host.erase(path);
    if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (!host.empty() && host.front() == '[') {
        // A bracketed IPv6 address keeps its colons.
        if (const auto close = host.find(']'); close != std::string::npos) host.erase(close + 1);
    } else if (const auto port = host.find(':'); port != std::string::npos) {
        host.erase(port);
    }
    return host;
}

std::string GetBroadcastHost() {
    std::string host = RegGetString(kBroadcastHostValue);
    // A host (and port) only: nothing that could bring a path or credentials of its own.
    if (host.empty() || host.find_first_of("/?#@ \\") != std::string::npos) host = kDefaultBroadcastHost;
    return host;
}

DWORD GetAutostartWaitMs() {
    const std::string text = RegGetString(kAutostartWaitValue);
    // Four digits at most keep the sum far from overflow. "90" gives 90000 ms and "0" no wait,
    // while "3601", "-5" and "12s" give the default 120000 ms.
    if (text.empty() || text.size() > 4) return kDefaultAutostartWaitSeconds * 1000;
    DWORD seconds = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return kDefaultAutostartWaitSeconds * 1000;
        seconds = seconds * 10 + static_cast<DWORD>(c - '0');
    }
    if (seconds > 3600) return kDefaultAutostartWaitSeconds * 1000;
    return seconds * 1000;
}

bool RegGetFlag(const char* name) { return RegGetString(name) == "true"; }

bool RegSetFlag(const char* name, bool value) { return RegSetString(name, value ? "true" : "false"); }
