// Which peers may say whom they forward for. A request whose connection comes straight
// from a configured proxy address names its client in X-Forwarded-For; the proxy appends
// the address it saw, so the rightmost entry is the one to believe (entries further left
// came from the client and prove nothing). Without configured proxies no peer is trusted
// and the header means nothing. Addresses are compared in their canonical text form
// (inet_ntop), so "::1" and "0:0::1" are one address.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace service {

inline constexpr const char* kForwardedForHeader = "X-Forwarded-For";

class ProxyTrust {
public:
    ProxyTrust() = default;
    // Throws std::invalid_argument naming an entry that is not an IPv4 or IPv6 address.
    explicit ProxyTrust(const std::vector<std::string>& proxies);

    bool Trusts(const std::string& peer) const { return m_proxies.count(peer) != 0; }
    bool Empty() const { return m_proxies.empty(); }

    // The canonical form of an IPv4 or IPv6 address literal; nothing for anything else
    // (names, ports, brackets, blanks, leading zeros).
    static std::optional<std::string> Canonical(std::string_view text);
    // The client a trusted proxy names: the rightmost entry of the header's value (all its
    // lines joined with commas), which must be an address; nothing when it is not.
    static std::optional<std::string> ForwardedClient(std::string_view value);

private:
    std::unordered_set<std::string> m_proxies;
};

}  // namespace service
