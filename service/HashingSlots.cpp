#include "service/HashingSlots.h"

#include <algorithm>

namespace service {

std::optional<HashingSlots::Slot> HashingSlots::Enter() {
    std::unique_lock lock(m_lock);
    if (m_running >= m_slots) {
        if (m_waiting >= m_waitingLimit) return std::nullopt;
        ++m_waiting;
        m_free.wait(lock, [&] { return m_running < m_slots; });
        --m_waiting;
    }
    ++m_running;
    m_peak = std::max(m_peak, m_running);
    return Slot(*this);
}

size_t HashingSlots::Peak() {
    std::lock_guard lock(m_lock);
    return m_peak;
}

size_t HashingSlots::Waiting() {
    std::lock_guard lock(m_lock);
    return m_waiting;
}

void HashingSlots::Leave() {
    {
        std::lock_guard lock(m_lock);
        --m_running;
    }
    m_free.notify_one();
}

}  // namespace service
