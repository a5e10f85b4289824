/*
 * Keeps the live sessions in a map keyed by a hash of the token, so the token itself exists only
 * in the caller's hands. Create drops expired entries as it adds one, and Touch drops the one it
 * finds expired.
 */
#include "service/SessionTable.h"

#include <sodium.h>

#include <stdexcept>

namespace service {

std::string SessionTable::Key(std::string_view token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

std::string SessionTable::Create(int64_t accountId, const std::string& userName) {
    // A repeated sodium_init returns 1, so only a negative value means failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    std::string token(hex);
    std::lock_guard lock(m_lock);
    const auto now = m_clock();
    std::erase_if(m_sessions, [&](const auto& item) { return now - item.second.lastUse > m_idle; });
    m_sessions[Key(token)] = Entry{Session{accountId, userName}, now};
    return token;
}

std::optional<Session> SessionTable::Touch(std::string_view token) {
    const std::string key = Key(token);
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(key);
    if (it == m_sessions.end()) return std::nullopt;
    const auto now = m_clock();
    // With an idle time of 600 seconds, a use after exactly 600 still counts and one after 601
    // does not.
    if (now - it->second.lastUse > m_idle) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->second.lastUse = now;
    // Returns a copy, which stays valid once the lock is released.
    return it->second.session;
}

bool SessionTable::Remove(std::string_view token) {
    const std::string key = Key(token);
    std::lock_guard lock(m_lock);
    return m_sessions.erase(key) == 1;
}

void SessionTable::Clear() {
    std::lock_guard lock(m_lock);
    m_sessions.clear();
}

// Includes expired sessions that have not been dropped yet.
size_t SessionTable::Count() {
    std::lock_guard lock(m_lock);
    return m_sessions.size();
}

}  // namespace service
