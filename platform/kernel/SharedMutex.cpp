#include "platform/kernel/SharedMutex.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/ProcessId.h"
#include "platform/kernel/WakeFifo.h"

namespace platform {

struct SharedMutexObject::Block {
    static constexpr uint32_t kMagic = 0x444D5458;  // "DMTX"
    // Shared by every process that opens the mutex. The plain fields are written whole by
    // the process that makes the file, before any other can open it, and constant after.
    uint32_t magic;
    std::atomic<int32_t> owner;  // atomic: id of the owning process; 0 when released
    char fifo[64];               // file name of the wake-up FIFO in the runtime folder
};
static_assert(std::atomic<int32_t>::is_always_lock_free);

namespace {

constexpr size_t kBlockSize = sizeof(SharedMutexObject::Block);

// The mutex itself: a write lock on the first byte, owned by one open file description.
bool LockByte(int fd, short type, int command) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(fd, command, &lock) == 0;
}
bool TryLock(int fd) { return LockByte(fd, F_WRLCK, F_OFD_SETLK); }
void Unlock(int fd) { LockByte(fd, F_UNLCK, F_OFD_SETLK); }
bool NobodyHolds(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
}

// Removes the FIFO named in the mutex file behind `fd`.
}  // namespace

std::vector<std::string> SharedMutexFifoNames(int fd) {
    SharedMutexObject::Block block{};
    if (pread(fd, &block, kBlockSize, 0) != static_cast<ssize_t>(kBlockSize)) return {};
    if (block.magic != SharedMutexObject::Block::kMagic || !ValidWakeFifoName(block.fifo)) return {};
    return {block.fifo};
}

namespace {

void RemoveFifo(int fd) {
    SharedMutexObject::Block block{};
    if (pread(fd, &block, kBlockSize, 0) != static_cast<ssize_t>(kBlockSize)) return;
    if (block.magic == SharedMutexObject::Block::kMagic) RemoveWakeFifo(RuntimeDir(), block.fifo);
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool Watch(int epoll, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

SharedMutexObject::SharedMutexObject(std::unique_ptr<SharedFile> file, Block* block, int epoll, int fifo, int retry)
    : MutexBase(epoll), m_file(std::move(file)), m_block(block), m_fifo(fifo), m_retry(retry), m_pid(CurrentProcessId()) {}

SharedMutexObject::~SharedMutexObject() {
    // Closed while a thread still held it: it is abandoned, as when the thread ends. (No lock
    // is taken here: the last reference may go while the dispatcher lock is held.)
    if (OwnedByAThreadLocked() && m_pid == CurrentProcessId()) {
        Unlock(m_file->Fd());
        Wake();
    }
    if (m_pid == CurrentProcessId()) StopWatchingLocked();  // the epoll set is the parent's too
    if (m_pidfd >= 0) close(m_pidfd);
    munmap(m_block, kBlockSize);
    close(m_fifo);
    close(m_retry);
}

std::shared_ptr<SharedMutexObject> SharedMutexObject::Attach(std::unique_ptr<SharedFile> file) {
    void* view = file->MapBlock(kBlockSize);
    if (view == nullptr) return nullptr;
    auto* block = static_cast<Block*>(view);
    const int fifo = block->magic == Block::kMagic ? OpenWakeFifo(RuntimeDir(), block->fifo) : -1;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    const int retry = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fifo < 0 || epoll < 0 || retry < 0 || !Watch(epoll, fifo) || !Watch(epoll, retry)) {
        for (int fd : {fifo, epoll, retry})
            if (fd >= 0) close(fd);
        munmap(view, kBlockSize);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::shared_ptr<SharedMutexObject>(new SharedMutexObject(std::move(file), block, epoll, fifo, retry));
}

std::shared_ptr<SharedMutexObject> SharedMutexObject::Create(const std::string& fileName, bool initialOwner,
                                                             bool& existed) {
    const auto init = [&](int fd) {
        Block block{};
        block.magic = Block::kMagic;
        const std::string fifo = "mtxw." + UniqueSuffix();
        if (fifo.size() >= sizeof block.fifo) return false;
        std::memcpy(block.fifo, fifo.c_str(), fifo.size() + 1);
        // Held from the start: the lock is taken on the descriptor that the object keeps,
        // before the name appears, so nobody can take it in between.
        if (initialOwner) {
            if (!TryLock(fd)) return false;
            block.owner.store(CurrentProcessId());
        }
        const auto dir = RuntimeDir();
        if (dir.empty() || mkfifo((dir / fifo).c_str(), 0600) != 0) return false;
        if (pwrite(fd, &block, kBlockSize, 0) != static_cast<ssize_t>(kBlockSize)) {
            unlink((dir / fifo).c_str());
            return false;
        }
        return true;
    };
    auto file = SharedFile::Create(fileName, kBlockSize, init, RemoveFifo, existed);
    if (!file) return nullptr;
    auto mutex = Attach(std::move(file));
    if (mutex && !existed && initialOwner) {
        std::lock_guard guard(DispatcherLock());
        mutex->BecomeOwnerLocked();
    }
    return mutex;
}

std::shared_ptr<SharedMutexObject> SharedMutexObject::Open(const std::string& fileName) {
    auto file = SharedFile::Open(fileName, RemoveFifo);
    return file ? Attach(std::move(file)) : nullptr;
}

void SharedMutexObject::Wake() {
    const char one = 1;
    [[maybe_unused]] auto n = write(m_fifo, &one, 1);  // a full FIFO already wakes everybody
}

void SharedMutexObject::RetrySoonLocked() {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = write(m_retry, &one, sizeof one);
}

void SharedMutexObject::StopWatchingLocked() {
    if (m_pidfd < 0) return;
    epoll_ctl(Fd(), EPOLL_CTL_DEL, m_pidfd, nullptr);
    close(m_pidfd);
    m_pidfd = -1;
    m_watchedPid = 0;
}

void SharedMutexObject::WatchOwnerLocked() {
    const int32_t pid = m_block->owner.load();
    if (pid == 0) {
        // Taken but its owner has not written its id yet, or being released: look again.
        RetrySoonLocked();
        return;
    }
    if (pid == CurrentProcessId()) {
        StopWatchingLocked();  // held through another handle of this process: its release wakes us
        return;
    }
    if (pid == m_watchedPid) return;
    StopWatchingLocked();
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        RetrySoonLocked();  // ended already, so its lock is gone
        return;
    }
    if (!Watch(Fd(), pidfd)) {
        close(pidfd);
        RetrySoonLocked();
        return;
    }
    m_pidfd = pidfd;
    m_watchedPid = pid;
    // Another owner meanwhile: the id may belong to a process that took the id afterwards.
    if (m_block->owner.load() != pid) RetrySoonLocked();
}

bool SharedMutexObject::FreeLocked() const { return NobodyHolds(m_file->Fd()); }

bool SharedMutexObject::TakeLocked(bool& abandoned) {
    if (m_pid != CurrentProcessId()) return false;  // the parent's descriptor, in a forked child
    if (!TryLock(m_file->Fd())) {
        WatchOwnerLocked();
        return false;
    }
    StopWatchingLocked();
    abandoned = m_block->owner.exchange(CurrentProcessId()) != 0;
    return true;
}

void SharedMutexObject::GiveLocked(bool abandon) {
    if (m_pid != CurrentProcessId()) return;  // the parent's hold, in a forked child
    if (!abandon) m_block->owner.store(0);
    Unlock(m_file->Fd());
    Wake();
}

void SharedMutexObject::PrepareWaitLocked() {
    if (m_pid != CurrentProcessId()) return;  // the hints belong to the parent
    uint64_t count = 0;
    [[maybe_unused]] auto n = read(m_retry, &count, sizeof count);
    if (m_pidfd >= 0 && Readable(m_pidfd)) StopWatchingLocked();  // the owner we watched has ended
    if (IsSignalledLocked()) return;  // leave the hint for the other waiters
    DrainWakeFifo(m_fifo);
    if (IsSignalledLocked()) Wake();  // released meanwhile: give the byte back
}

}  // namespace platform
