// Live sessions: a random token handed out by Authenticate and named in the session
// header of every later call. Only a hash of each token is kept; a session idle for
// longer than the idle time is gone.
#pragma once

#include <chrono>
#include <cstdint>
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
    explicit SessionTable(std::chrono::seconds idle) : m_idle(idle) {}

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
    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_sessions;
};

}  // namespace service
