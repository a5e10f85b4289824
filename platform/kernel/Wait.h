// Waits on one or several kernel objects with a time-out.
#pragma once

#include <mutex>
#include <optional>
#include <span>

#include "platform/kernel/HResult.h"
#include "platform/kernel/Handle.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
// WAIT_TIMEOUT (258) is in HResult.h with the other error codes.

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace platform {

// An object that can be waited on. Its signalled state is mirrored by an eventfd that
// is readable exactly while the object is signalled, so waits can poll() it together
// with other sources (a message queue, a display connection).
class WaitableObject : public KernelObject {
public:
    WaitableObject();
    ~WaitableObject() override;
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;

    int Fd() const { return m_fd; }

    // All of these are called with the dispatcher lock held.
    virtual bool IsSignalledLocked() const { return m_signalled; }
    // A successful wait on the object: auto-reset objects reset themselves here.
    virtual void OnWaitSatisfiedLocked() {}
    // Takes the object for a wait when it is signalled. Objects shared with other processes
    // take it atomically against them, so this can fail after IsSignalledLocked said yes.
    virtual bool AcquireLocked() {
        if (!IsSignalledLocked()) return false;
        OnWaitSatisfiedLocked();
        return true;
    }
    // Before each look at the state: objects whose descriptor is only a wake-up hint clear it here.
    virtual void PrepareWaitLocked() {}
    // After a successful AcquireLocked: whether the object taken was a mutex whose owner ended
    // without releasing it (the wait then reports WAIT_ABANDONED_0 + index).
    virtual bool WasAbandonedLocked() const { return false; }
    // Gives back what the last successful AcquireLocked took, when a wait for all objects
    // cannot take the others. Mutexes do; events taken from other processes stay taken.
    virtual void UndoAcquireLocked() {}
    // Waits for this object alone, without the dispatcher lock, when the object has a way of
    // its own that is cheaper than polling its descriptor; nullopt when it has none.
    virtual std::optional<DWORD> WaitAlone(DWORD /*milliseconds*/) { return std::nullopt; }

protected:
    // Takes over `fd`, which is readable while the object may be signalled (other processes' objects).
    explicit WaitableObject(int fd) : m_fd(fd) {}
    void SetSignalledLocked(bool signalled);

private:
    int m_fd = -1;
    bool m_signalled = false;
};

// The one lock that guards the signalled state of every waitable object, so that a
// wait for all objects takes them atomically.
std::mutex& DispatcherLock();

// An extra source for WaitForObjectsEx: a file descriptor polled for `events`.
struct WaitSource {
    int fd = -1;
    short events = 0;
};

// Waits for the objects (any or all) or until one extra source is ready. Returns
// WAIT_OBJECT_0 + index for an object, WAIT_ABANDONED_0 + index for an abandoned mutex (it is
// taken all the same; in a wait for all, the index of the first abandoned one), WAIT_OBJECT_0 +
// count for a ready extra source, WAIT_TIMEOUT or WAIT_FAILED (with the last error set).
DWORD WaitForObjectsEx(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds,
                       std::span<const WaitSource> extra);

}  // namespace platform
