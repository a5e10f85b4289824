/*
 * Keeps the ownership rules of a mutex: which thread holds it and how many times. The first hold
 * goes through TakeLocked and BecomeOwnerLocked, the last release through GiveLocked, and nested
 * holds stay within the count. A thread-local list remembers what a thread holds, so that its
 * destructor can abandon what is left. Methods ending in Locked expect the caller to hold
 * DispatcherLock.
 */
#include "platform/kernel/MutexBase.h"

#include <algorithm>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Thread.h"

namespace platform {
namespace {

// The mutexes that the thread holds; when the thread ends, it abandons those still held.
class HeldByThread {
public:
    ~HeldByThread() {
        std::lock_guard guard(DispatcherLock());
        for (auto& weak : m_held)
            if (auto mutex = weak.lock()) mutex->AbandonLocked();
        m_held.clear();
    }
    void Add(std::weak_ptr<MutexBase> mutex) { m_held.push_back(std::move(mutex)); }
    void Remove(const MutexBase* mutex) {
        std::erase_if(m_held, [&](const std::weak_ptr<MutexBase>& weak) {
            const auto held = weak.lock();
            return !held || held.get() == mutex;
        });
    }

private:
    std::vector<std::weak_ptr<MutexBase>> m_held;
};

thread_local HeldByThread t_held;

}  // namespace

// A mutex looks signalled to its own owner, because a wait by that thread can succeed by taking it
// again.
bool MutexBase::IsSignalledLocked() const {
    if (m_owner != 0) return m_owner == GetCurrentThreadId();
    return FreeLocked();
}

bool MutexBase::AcquireLocked() {
    const DWORD thread = GetCurrentThreadId();
    if (m_owner == thread) {
        if (m_count == 0x7FFFFFFF) return false;  // a count that would overflow never succeeds
        ++m_count;
        m_lastAbandoned = false;
        return true;
    }
    if (m_owner != 0) return false;
    bool abandoned = false;
    if (!TakeLocked(abandoned)) return false;
    BecomeOwnerLocked();
    // Comes after BecomeOwnerLocked, which resets the flag to false.
    m_lastAbandoned = abandoned;
    return true;
}

void MutexBase::BecomeOwnerLocked() {
    m_owner = GetCurrentThreadId();
    m_count = 1;
    m_lastAbandoned = false;
    t_held.Add(weak_from_this());
}

void MutexBase::UndoAcquireLocked() {
    if (m_owner != GetCurrentThreadId() || m_count == 0) return;
    if (--m_count > 0) return;
    m_owner = 0;
    t_held.Remove(this);
    GiveLocked(m_lastAbandoned);  // an abandoned mutex taken back stays abandoned
}

bool MutexBase::ReleaseLocked() {
    if (m_owner == 0 || m_owner != GetCurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--m_count > 0) return true;
    m_owner = 0;
    t_held.Remove(this);
    GiveLocked(false);
    return true;
}

// Leaves t_held alone: the caller is HeldByThread's destructor, which is looping over that list,
// and erasing from it would break the loop.
void MutexBase::AbandonLocked() {
    if (m_owner == 0) return;
    m_owner = 0;
    m_count = 0;
    GiveLocked(true);
}

}  // namespace platform
