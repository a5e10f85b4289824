// Bounds the sign-ups from one client address: at most `perWindow` accounts made in a
// window of `window`; the window starts with the address's first sign-up. The time
// comes from the steady clock unless a test gives a clock of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace service {

class SignUpThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    SignUpThrottle(size_t perWindow, std::chrono::seconds window, Clock clock = &std::chrono::steady_clock::now)
        : m_perWindow(perWindow), m_window(window), m_clock(std::move(clock)) {}

    // Counts a sign-up from `address`; when the address has used its share, nothing is
    // counted and the answer is how long it still has to wait.
    std::optional<std::chrono::seconds> Take(const std::string& address);
    // Gives back a sign-up that made no account (a name taken meanwhile).
    void GiveBack(const std::string& address);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Window {
        TimePoint start;
        size_t used = 0;
    };

    const size_t m_perWindow;
    const std::chrono::seconds m_window;
    const Clock m_clock;
    std::mutex m_lock;
    std::unordered_map<std::string, Window> m_windows;  // guarded by m_lock
};

}  // namespace service
