#include "service/LoginThrottle.h"

#include <algorithm>

namespace service {
namespace {

// Keys kept per table; beyond it the entry idle longest goes (a flood of made-up names
// must not grow the table without end).
constexpr size_t kMaxKeys = 65536;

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
    if (const Entry* e = m_names.Find(name, now)) until = std::max(until, e->closedUntil);
    if (const Entry* e = m_addresses.Find(address, now)) until = std::max(until, e->closedUntil);
    if (until <= now) return std::nullopt;
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

void LoginThrottle::Failed(const std::string& name, const std::string& address) {
    std::lock_guard lock(m_lock);
    const TimePoint now = m_clock();
    m_names.Fail(name, now);
    m_addresses.Fail(address, now);
}

void LoginThrottle::Succeeded(const std::string& name) {
    std::lock_guard lock(m_lock);
    m_names.entries.erase(name);
}

}  // namespace service
