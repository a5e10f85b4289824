#include "service/HashingSlots.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace service {
namespace {

// Addresses whose demand is remembered; beyond these the quietest half is forgotten (a
// forgotten address counts as one that asks nothing, which costs the others little).
constexpr size_t kMaxAddresses = 4096;

}  // namespace

HashingSlots::HashingSlots(size_t slots, size_t waiting, Clock clock, std::chrono::seconds halfLife)
    : m_slots(slots == 0 ? 1 : slots),
      m_waitingLimit(waiting),
      m_clock(std::move(clock)),
      m_halfLifeSeconds(static_cast<double>(std::max<long long>(1, halfLife.count()))) {}

double HashingSlots::DemandOf(const std::string& address, TimePoint now) const {
    const auto it = m_demand.find(address);
    if (it == m_demand.end()) return 0;
    const double age = std::chrono::duration<double>(now - it->second.at).count();
    return age <= 0 ? it->second.requests : it->second.requests * std::exp2(-age / m_halfLifeSeconds);
}

void HashingSlots::Count(const std::string& address, TimePoint now) {
    const double before = DemandOf(address, now);
    m_demand[address] = Demand{before + 1, now};
    if (m_demand.size() > kMaxAddresses) Prune(now);
}

void HashingSlots::Prune(TimePoint now) {
    std::vector<double> demands;
    demands.reserve(m_demand.size());
    for (const auto& [address, demand] : m_demand) demands.push_back(DemandOf(address, now));
    auto middle = demands.begin() + static_cast<std::ptrdiff_t>(demands.size() / 2);
    std::nth_element(demands.begin(), middle, demands.end());
    const double threshold = *middle;
    for (auto it = m_demand.begin(); it != m_demand.end();) {
        if (DemandOf(it->first, now) < threshold || m_demand.size() > kMaxAddresses)
            it = m_demand.erase(it);
        else
            ++it;
    }
}

std::optional<HashingSlots::Slot> HashingSlots::Enter(const std::string& address) {
    std::unique_lock lock(m_lock);
    const TimePoint now = m_clock();
    Count(address, now);
    if (m_running < m_slots) {
        // A free slot means nobody waits: a freed slot goes straight to a waiter.
        ++m_running;
        m_peak = std::max(m_peak, m_running);
        return Slot(*this);
    }
    if (m_waitingLimit == 0) return std::nullopt;
    if (m_waiters.size() >= m_waitingLimit) {
        // The waiter of the most demanding address (the latest of equals) gives up its
        // place to a request from an address that asks less, and only to one.
        auto worst = m_waiters.begin();
        double worstDemand = DemandOf((*worst)->address, now);
        for (auto it = std::next(m_waiters.begin()); it != m_waiters.end(); ++it) {
            const double demand = DemandOf((*it)->address, now);
            if (demand > worstDemand || (demand == worstDemand && (*it)->arrival > (*worst)->arrival)) {
                worst = it;
                worstDemand = demand;
            }
        }
        if (!(DemandOf(address, now) < worstDemand)) return std::nullopt;
        (*worst)->turnedAway = true;
        m_waiters.erase(worst);
        m_changed.notify_all();
    }
    Waiter me{address, ++m_arrivals};
    m_waiters.push_back(&me);
    m_changed.wait(lock, [&] { return me.granted || me.turnedAway; });
    if (me.turnedAway) return std::nullopt;
    return Slot(*this);  // the slot was handed over as it was freed
}

size_t HashingSlots::Peak() {
    std::lock_guard lock(m_lock);
    return m_peak;
}

size_t HashingSlots::Waiting() {
    std::lock_guard lock(m_lock);
    return m_waiters.size();
}

void HashingSlots::Leave() {
    {
        std::lock_guard lock(m_lock);
        if (m_waiters.empty()) {
            --m_running;
            return;
        }
        // The slot passes to the waiter of the address that asks least (the earliest of equals).
        const TimePoint now = m_clock();
        auto best = m_waiters.begin();
        double bestDemand = DemandOf((*best)->address, now);
        for (auto it = std::next(m_waiters.begin()); it != m_waiters.end(); ++it) {
            const double demand = DemandOf((*it)->address, now);
            if (demand < bestDemand) {
                best = it;
                bestDemand = demand;
            }
        }
        (*best)->granted = true;
        m_waiters.erase(best);
    }
    m_changed.notify_all();
}

}  // namespace service
