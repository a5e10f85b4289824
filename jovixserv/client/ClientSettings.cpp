/*
 * Reads the server address and the SOAP timeout from the application key and replaces unusable
 * values with defaults.
 */
#include "jovixserv/client/ClientSettings.h"

#include <charconv>

#include "jovixserv/common/Settings.h"

std::string GetServerAddress() {
    // Callers append a path that begins with a slash. A value made only of slashes ends up empty
    // and gives the default.
    std::string address = RegGetString(kServerAddressValue);
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address.empty() ? std::string(kDefaultServerAddress) : address;
}

DWORD GetSoapTimeoutMs() {
    const std::string text = RegGetString(kSoapTimeoutValue);
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number: "45" gives 45000 ms, while "45s" or "0" gives 30000.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 3600)
        seconds = kDefaultSoapTimeoutSeconds;
    return seconds * 1000;
}
