// Slows down repeated failed logins, counted per user name and per client address.
// Each key has `freeFailures` failed attempts; every failure after those closes the key
// for a while that doubles each time (from `firstBackoff` up to `maxBackoff`). A closed
// key's logins are refused without checking the password. A key forgets its failures
// after `memory` without one; a successful login clears its user name (not its address,
// so that an account of one's own cannot reset the count of an address). The time comes
// from the steady clock unless a test gives a clock of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace service {

struct ThrottleRule {
    unsigned freeFailures = 5;
    std::chrono::seconds firstBackoff{1};
    std::chrono::seconds maxBackoff{300};
    std::chrono::seconds memory{3600};
};

class LoginThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LoginThrottle(ThrottleRule perName, ThrottleRule perAddress, Clock clock = &std::chrono::steady_clock::now)
        : m_names(perName), m_addresses(perAddress), m_clock(std::move(clock)) {}

    // How long the name or the address is still closed; nothing when a login may be tried.
    std::optional<std::chrono::seconds> Closed(const std::string& name, const std::string& address);
    void Failed(const std::string& name, const std::string& address);
    void Succeeded(const std::string& name);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Entry {
        unsigned failures = 0;
        TimePoint lastFailure;
        TimePoint closedUntil;
    };
    struct Table {
        explicit Table(ThrottleRule r) : rule(r) {}
        ThrottleRule rule;
        std::unordered_map<std::string, Entry> entries;

        const Entry* Find(const std::string& key, TimePoint now);
        void Fail(const std::string& key, TimePoint now);
    };

    Table m_names;      // guarded by m_lock (its rule is set by the constructor, constant after)
    Table m_addresses;  // guarded by m_lock (likewise)
    const Clock m_clock;
    std::mutex m_lock;
};

}  // namespace service
