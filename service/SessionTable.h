// Live sessions: a random token handed out by Authenticate and named in the session
// header of every later call. Only a hash of each token is kept; a session idle for
// longer than the idle time is gone. The time comes from the steady clock unless a test
// gives a clock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace service {

struct Session {
    int64_t accountId = 0;
    std::string userName;
};

class SessionTable {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit SessionTable(std::chrono::seconds idle, Clock clock = &std::chrono::steady_clock::now)
        : m_idle(idle), m_clock(std::move(clock)) {}

    // A new session; returns its token (64 hexadecimal characters).
    std::string Create(int64_t accountId, const std::string& userName);
    // The session of that token, marked as used now; nothing when unknown or expired.
    std::optional<Session> Touch(std::string_view token);
    bool Remove(std::string_view token);
    // Forgets every session (a restarted service knows none).
    void Clear();
    size_t Count();

private:
    struct Entry {
        Session session;
        std::chrono::steady_clock::time_point lastUse;
    };
    static std::string Key(std::string_view token);

    const std::chrono::seconds m_idle;
    const Clock m_clock;
    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_sessions;  // guarded by m_lock
};

}  // namespace service
