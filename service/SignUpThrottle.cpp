#include "service/SignUpThrottle.h"

namespace service {
namespace {

// Addresses kept at most; beyond it the windows that have ended are dropped first.
constexpr size_t kMaxAddresses = 65536;

}  // namespace

std::optional<std::chrono::seconds> SignUpThrottle::Take(const std::string& address) {
    std::lock_guard lock(m_lock);
    const TimePoint now = m_clock();
    if (m_windows.size() >= kMaxAddresses && m_windows.find(address) == m_windows.end()) {
        std::erase_if(m_windows, [&](const auto& entry) { return now - entry.second.start >= m_window; });
        // Still full: every address is within its window. The oldest window goes.
        if (m_windows.size() >= kMaxAddresses) {
            auto oldest = m_windows.begin();
            for (auto it = m_windows.begin(); it != m_windows.end(); ++it)
                if (it->second.start < oldest->second.start) oldest = it;
            m_windows.erase(oldest);
        }
    }
    Window& w = m_windows[address];
    if (w.used == 0 || now - w.start >= m_window) {
        w.start = now;
        w.used = 0;
    }
    if (w.used >= m_perWindow)
        return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(w.start + m_window - now));
    ++w.used;
    return std::nullopt;
}

void SignUpThrottle::GiveBack(const std::string& address) {
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(address);
    if (it != m_windows.end() && it->second.used > 0) --it->second.used;
}

}  // namespace service
