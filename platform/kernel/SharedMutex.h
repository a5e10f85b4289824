// Mutexes that several processes share by name.
//
// The mutex is held by an open-file-description lock (F_OFD_SETLK) on the first byte of its
// shared file: the kernel gives each holder's descriptor exactly one such lock, and lets go of
// it when the process ends in any way, SIGKILL included. The file also keeps the id of the
// owning process; it is cleared by a release and left behind by an owner that ends with the
// mutex held, so whoever takes it next finds the mark and reports WAIT_ABANDONED.
//
// Waiting: the object's descriptor is an epoll set that a wait polls like any other object.
// It holds the mutex's wake-up FIFO (every release writes one byte into it, as the shared
// event does), a pidfd of the process that holds the mutex (readable when that process ends,
// so a waiter wakes when the owner dies) and an eventfd by which the object asks for another
// look at once (an owner caught between taking the lock and writing its id).
//
// A forked child does not use the handles of its parent: it creates or opens its own. (It
// shares their lock descriptors, so a parent's handle never takes, releases or abandons the
// mutex in the child.)
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <string>

#include "platform/kernel/MutexBase.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

class SharedMutexObject : public MutexBase {
public:
    // Creates the mutex or opens the existing one. When it is created and `initialOwner` is
    // set, it is created held by the calling thread.
    static std::shared_ptr<SharedMutexObject> Create(const std::string& fileName, bool initialOwner, bool& existed);
    // The existing mutex, or nullptr with the last error set.
    static std::shared_ptr<SharedMutexObject> Open(const std::string& fileName);
    ~SharedMutexObject() override;

    void PrepareWaitLocked() override;
    const std::string* SharedName() const override { return &m_file->FileName(); }

    struct Block;

protected:
    bool FreeLocked() const override;
    bool TakeLocked(bool& abandoned) override;
    void GiveLocked(bool abandon) override;

private:
    SharedMutexObject(std::unique_ptr<SharedFile> file, Block* block, int epoll, int fifo, int retry);
    static std::shared_ptr<SharedMutexObject> Attach(std::unique_ptr<SharedFile> file);
    void Wake();
    void WatchOwnerLocked();
    void StopWatchingLocked();
    void RetrySoonLocked();

    std::unique_ptr<SharedFile> m_file;
    Block* m_block;
    int m_fifo;
    int m_retry;
    int m_pidfd = -1;
    int m_watchedPid = 0;
    const int m_pid;  // the process that made this object
};

// The wake-up FIFO named in a mutex's file (for the runtime folder's sweep).
std::vector<std::string> SharedMutexFifoNames(int fd);

}  // namespace platform
