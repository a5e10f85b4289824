/*
 * Keeps the configured proxies as a set of canonical addresses and extracts the client from a
 * forwarding header. Both go through Canonical, so one address spelled in two ways compares equal.
 */
#include "service/ProxyTrust.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace service {

ProxyTrust::ProxyTrust(const std::vector<std::string>& proxies) {
    for (const std::string& proxy : proxies) {
        auto canonical = Canonical(proxy);
        if (!canonical) throw std::invalid_argument("not an IP address: " + proxy);
        m_proxies.insert(std::move(*canonical));
    }
}

std::optional<std::string> ProxyTrust::Canonical(std::string_view text) {
    // INET6_ADDRSTRLEN counts the ending zero, so the longest text let through is one character
    // shorter.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton needs a zero-ended string, which a view doesn't promise.
    const std::string zeroEnded(text);
    char out[INET6_ADDRSTRLEN] = {};
    unsigned char bytes[16];
    if (inet_pton(AF_INET, zeroEnded.c_str(), bytes) == 1) {
        if (!inet_ntop(AF_INET, bytes, out, sizeof out)) return std::nullopt;
        return std::string(out);
    }
    if (inet_pton(AF_INET6, zeroEnded.c_str(), bytes) == 1) {
        if (!inet_ntop(AF_INET6, bytes, out, sizeof out)) return std::nullopt;
        return std::string(out);
    }
    return std::nullopt;
}

std::optional<std::string> ProxyTrust::ForwardedClient(std::string_view value) {
    // From "a, b" this takes "b"; a trailing comma leaves an empty entry, which Canonical refuses.
    const size_t comma = value.rfind(',');
    std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    return Canonical(last);
}

}  // namespace service
