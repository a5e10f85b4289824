// Bounds the password hashing that runs at once (each hash takes the configured
// memory): `slots` hashes run, at most `waiting` more wait for a slot, and a request
// beyond those is told at once that the service is busy, so that a burst of logins
// cannot take every request thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace service {

class HashingSlots {
public:
    HashingSlots(size_t slots, size_t waiting) : m_slots(slots == 0 ? 1 : slots), m_waitingLimit(waiting) {}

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

    // A slot, after waiting for one when all are taken; nothing when too many wait already.
    std::optional<Slot> Enter();

    // The most hashes that ran at once so far; the requests waiting now.
    size_t Peak();
    size_t Waiting();

private:
    void Leave();

    const size_t m_slots;
    const size_t m_waitingLimit;
    std::mutex m_lock;
    std::condition_variable m_free;
    size_t m_running = 0;
    size_t m_waiting = 0;
    size_t m_peak = 0;
};

}  // namespace service
