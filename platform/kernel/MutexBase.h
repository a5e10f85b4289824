// What every mutex has in common, in this process or shared with others: a mutex belongs to
// one thread, which may take it again (each wait that takes it needs one ReleaseMutex), and
// only that thread releases it. A thread that ends while it holds a mutex abandons it: the
// next thread to take it gets it with WAIT_ABANDONED. Abandonment when a whole process ends
// is the shared mutex's business (platform/kernel/SharedMutex.h).
#pragma once

#include <memory>

#include "platform/kernel/Wait.h"

namespace platform {

class MutexBase : public WaitableObject, public std::enable_shared_from_this<MutexBase> {
public:
    bool IsSignalledLocked() const override;
    bool AcquireLocked() override;
    bool WasAbandonedLocked() const override { return m_lastAbandoned; }
    void UndoAcquireLocked() override;

    // Releases one hold of the calling thread; false (ERROR_NOT_OWNER) when it holds none.
    bool ReleaseLocked();
    // The owning thread has ended: gives the mutex up as abandoned.
    void AbandonLocked();

protected:
    MutexBase() = default;
    explicit MutexBase(int fd) : WaitableObject(fd) {}
    // Makes the calling thread the owner of a mutex that TakeLocked has already taken.
    void BecomeOwnerLocked();
    bool OwnedByAThreadLocked() const { return m_owner != 0; }

    // Whether nobody holds it (no thread of this object; for a shared mutex, no other process).
    virtual bool FreeLocked() const = 0;
    // Takes it for the first hold of a thread; `abandoned` tells that its last owner ended with it.
    virtual bool TakeLocked(bool& abandoned) = 0;
    // Gives it up after the last hold; `abandon` leaves the mark that the next taker sees.
    virtual void GiveLocked(bool abandon) = 0;

private:
    DWORD m_owner = 0;  // thread id, 0 when no thread of this process holds it through this object
    DWORD m_count = 0;
    bool m_lastAbandoned = false;
};

}  // namespace platform
