#include "service/LoginThrottle.h"

#include <sodium.h>

#include <algorithm>

namespace service {
namespace {

// Keys kept per table; beyond it the entry idle longest goes (a flood of made-up names
// must not grow the table without end).
constexpr size_t kMaxKeys = 65536;

// A user name is kept as a digest of fixed size: a caller's made-up names, however long,
// cost the table the same few bytes each.
std::string NameKey(const std::string& name) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                       nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

const LoginThrottle::Entry* LoginThrottle::Table::Find(const std::string& key, TimePoint now) {
    auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    if (now - it->second.lastFailure >= rule.memory && now >= it->second.closedUntil) {
        entries.erase(it);
        return nullptr;
    }
    return &it->second;
}

void LoginThrottle::Table::Fail(const std::string& key, TimePoint now) {
    Find(key, now);  // forgets an entry whose memory ran out
    if (entries.size() >= kMaxKeys && entries.find(key) == entries.end()) {
        auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return std::max(a.second.lastFailure, a.second.closedUntil) <
                   std::max(b.second.lastFailure, b.second.closedUntil);
        });
        entries.erase(oldest);
    }
    Entry& e = entries[key];
    ++e.failures;
    e.lastFailure = now;
    if (e.failures > rule.freeFailures) {
        const unsigned doublings = std::min(e.failures - rule.freeFailures - 1, 30u);
        const auto backoff = std::min<std::chrono::seconds::rep>(rule.firstBackoff.count() << doublings,
                                                                 rule.maxBackoff.count());
        e.closedUntil = now + std::chrono::seconds(std::max<std::chrono::seconds::rep>(backoff, 0));
    }
}

std::optional<std::chrono::seconds> LoginThrottle::Closed(const std::string& name, const std::string& address) {
    std::lock_guard lock(m_lock);
    const TimePoint now = m_clock();
    TimePoint until = now;
    if (const Entry* e = m_names.Find(NameKey(name), now)) until = std::max(until, e->closedUntil);
    if (const Entry* e = m_addresses.Find(address, now)) until = std::max(until, e->closedUntil);
    if (until <= now) return std::nullopt;
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

void LoginThrottle::Failed(const std::string& name, const std::string& address) {
    std::lock_guard lock(m_lock);
    const TimePoint now = m_clock();
    m_names.Fail(NameKey(name), now);
    m_addresses.Fail(address, now);
}

void LoginThrottle::Succeeded(const std::string& name) {
    std::lock_guard lock(m_lock);
    m_names.entries.erase(NameKey(name));
}

}  // namespace service
