// Bounds the password hashing that runs at once (each hash takes the configured
// memory): `slots` hashes run, at most `waiting` more wait for a slot, and a request
// beyond those is told at once that the service is busy, so that a burst of logins
// cannot take every request thread.
// The slots are shared out by client address: every request counts towards its
// address's demand, which halves every `halfLife`. A freed slot goes to the waiting
// request whose address asks least, and when the waiting places are full a request from
// an address that asks less than the most demanding waiter takes that waiter's place
// (which is then told the service is busy). So one address, or many, flooding the logins
// cannot starve an address that asks now and then. The time comes from the steady clock
// unless a test gives a clock of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace service {

class HashingSlots {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    HashingSlots(size_t slots, size_t waiting, Clock clock = &std::chrono::steady_clock::now,
                 std::chrono::seconds halfLife = std::chrono::seconds(10));

    // Holds a slot while it lives.
    class Slot {
    public:
        explicit Slot(HashingSlots& owner) : m_owner(&owner) {}
        Slot(Slot&& other) noexcept : m_owner(other.m_owner) { other.m_owner = nullptr; }
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (m_owner) m_owner->Leave();
        }

    private:
        HashingSlots* m_owner;
    };

    // A slot for a request from `address`, after waiting for one when all are taken;
    // nothing when the waiting places are taken by addresses that ask no more than this
    // one, or when this request's place is taken while it waits.
    std::optional<Slot> Enter(const std::string& address = {});

    // The most hashes that ran at once so far; the requests waiting now.
    size_t Peak();
    size_t Waiting();

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Waiter {
        std::string address;
        uint64_t arrival;
        bool granted = false;
        bool turnedAway = false;
    };
    struct Demand {
        double requests = 0;  // as of `at`
        TimePoint at;
    };

    void Leave();
    // The address's demand as of `now`.
    double DemandOf(const std::string& address, TimePoint now) const;
    void Count(const std::string& address, TimePoint now);
    // Forgets the quietest addresses once too many are known.
    void Prune(TimePoint now);

    // Set by the constructor, constant after.
    const size_t m_slots;
    const size_t m_waitingLimit;
    const Clock m_clock;
    const double m_halfLifeSeconds;
    // Every field from here on is guarded by m_lock (a Waiter too, while it is listed).
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::list<Waiter*> m_waiters;
    std::unordered_map<std::string, Demand> m_demand;
    uint64_t m_arrivals = 0;
    size_t m_running = 0;
    size_t m_peak = 0;
};

}  // namespace service
