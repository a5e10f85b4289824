#include "platform/kernel/SharedEvent.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>
#include <cstring>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/WakeFifo.h"

namespace platform {

struct SharedEventObject::Block {
    static constexpr uint32_t kMagic = 0x44455654;  // "DEVT"
    // Shared by every process that opens the event. The plain fields are written whole by
    // the process that makes the file, before any other can open it, and constant after.
    uint32_t magic;
    uint32_t manualReset;
    std::atomic<uint32_t> signalled;  // atomic
    std::atomic<uint32_t> sleepers;  // atomic: threads sleeping on `signalled` (see the header)
    std::atomic<uint32_t> polled;    // atomic: 1 once any thread has polled the wake-up FIFO
    char fifo[64];       // file name of the wake-up FIFO in the runtime folder
    // Empty. Older versions made a FIFO for resets too and named it here; nothing writes such
    // a FIFO any more (resets wake the futex), so it is only removed with the event.
    char resetFifo[64];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

namespace {

constexpr size_t kBlockSize = sizeof(SharedEventObject::Block);

// Removes the FIFOs named in the event file behind `fd`.
void RemoveFifo(int fd) {
    SharedEventObject::Block block{};
    if (pread(fd, &block, kBlockSize, 0) != static_cast<ssize_t>(kBlockSize)) return;
    if (block.magic != SharedEventObject::Block::kMagic) return;
    const auto dir = RuntimeDir();
    RemoveWakeFifo(dir, block.fifo);
    RemoveWakeFifo(dir, block.resetFifo);
}

}  // namespace

std::vector<std::string> SharedEventFifoNames(int fd) {
    SharedEventObject::Block block{};
    if (pread(fd, &block, kBlockSize, 0) != static_cast<ssize_t>(kBlockSize)) return {};
    if (block.magic != SharedEventObject::Block::kMagic || !ValidWakeFifoName(block.fifo)) return {};
    std::vector<std::string> names{block.fifo};
    if (ValidWakeFifoName(block.resetFifo)) names.emplace_back(block.resetFifo);
    return names;
}

SharedEventObject::SharedEventObject(std::unique_ptr<SharedFile> file, Block* block, int fifo)
    : WaitableObject(fifo), m_file(std::move(file)), m_block(block) {}

SharedEventObject::~SharedEventObject() { munmap(m_block, kBlockSize); }

std::shared_ptr<SharedEventObject> SharedEventObject::Attach(std::unique_ptr<SharedFile> file) {
    void* view = file->MapBlock(kBlockSize);
    if (view == nullptr) return nullptr;
    auto* block = static_cast<Block*>(view);
    const auto dir = RuntimeDir();
    const bool valid = block->magic == Block::kMagic;
    const int fifo = valid ? OpenWakeFifo(dir, block->fifo) : -1;
    if (fifo < 0) {
        munmap(view, kBlockSize);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::shared_ptr<SharedEventObject>(new SharedEventObject(std::move(file), block, fifo));
}

std::shared_ptr<SharedEventObject> SharedEventObject::Create(const std::string& fileName, bool manualReset,
                                                             bool initialState, bool& existed) {
    const auto init = [&](int fd) {
        Block block{};
        block.magic = Block::kMagic;
        block.manualReset = manualReset ? 1 : 0;
        block.signalled.store(initialState ? 1 : 0);
        const std::string fifo = "evtw." + UniqueSuffix();
        if (fifo.size() >= sizeof block.fifo) return false;
        std::memcpy(block.fifo, fifo.c_str(), fifo.size() + 1);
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
    auto event = Attach(std::move(file));
    if (event && !existed && initialState) event->Wake();  // harmless before anybody polls
    return event;
}

std::shared_ptr<SharedEventObject> SharedEventObject::Open(const std::string& fileName) {
    auto file = SharedFile::Open(fileName, RemoveFifo);
    return file ? Attach(std::move(file)) : nullptr;
}

void SharedEventObject::Wake() {
    const char one = 1;
    // A full FIFO already wakes everybody.
    [[maybe_unused]] auto n = write(Fd(), &one, 1);
}

void SharedEventObject::Set() {
    if (m_block->signalled.exchange(1) == 0) {
        if (m_block->polled.load() != 0) Wake();
        WakeFutex();
    }
}

void SharedEventObject::WakeFutex() {
    if (m_block->sleepers.load() == 0) return;
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_block->signalled), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void SharedEventObject::SleepWhile(uint32_t value, std::chrono::steady_clock::time_point deadline, bool forever) {
    timespec timeout{};
    if (!forever) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
        timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    // Counted before the word is looked at again, so that a waker that changes the word
    // after that look sees the count (both are sequentially consistent).
    m_block->sleepers.fetch_add(1);
    if (m_block->signalled.load() == value)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_block->signalled), FUTEX_WAIT, value,
                forever ? nullptr : &timeout, nullptr, 0);
    m_block->sleepers.fetch_sub(1);
}

std::optional<DWORD> SharedEventObject::WaitAlone(DWORD milliseconds) {
    const bool forever = milliseconds == INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    for (;;) {
        if (m_block->manualReset != 0) {
            if (m_block->signalled.load() != 0) return WAIT_OBJECT_0;
        } else {
            uint32_t expected = 1;
            if (m_block->signalled.compare_exchange_strong(expected, 0)) {
                WakeFutex();  // somebody may wait for the reset
                return WAIT_OBJECT_0;
            }
        }
        if (!forever && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        SleepWhile(0, deadline, forever);
    }
}

bool SharedEventObject::WaitUntilReset(std::chrono::steady_clock::time_point deadline, bool forever) {
    for (;;) {
        if (m_block->signalled.load() == 0) return true;
        if (!forever && std::chrono::steady_clock::now() >= deadline) return false;
        SleepWhile(1, deadline, forever);
    }
}

void SharedEventObject::Reset() {
    if (m_block->signalled.exchange(0) != 0) WakeFutex();
}

bool SharedEventObject::IsSignalledLocked() const { return m_block->signalled.load() != 0; }

bool SharedEventObject::AcquireLocked() {
    if (m_block->manualReset != 0) return m_block->signalled.load() != 0;
    uint32_t expected = 1;
    if (!m_block->signalled.compare_exchange_strong(expected, 0)) return false;
    WakeFutex();
    return true;
}

void SharedEventObject::PrepareWaitLocked() {
    // From now on every set writes the FIFO too. Marked before the word is looked at, so
    // that a set after that look sees the mark (both are sequentially consistent).
    if (m_block->polled.load() == 0) m_block->polled.store(1);
    if (m_block->signalled.load() != 0) return;  // leave the hint for the other waiters
    DrainWakeFifo(Fd());
    if (m_block->signalled.load() != 0) Wake();  // set meanwhile: give the byte back
}

}  // namespace platform

namespace platform {

DWORD WaitForEventsReset(std::span<const HANDLE> events, DWORD milliseconds) {
    std::vector<std::shared_ptr<SharedEventObject>> shared;
    std::vector<std::shared_ptr<WaitableObject>> local;
    for (HANDLE h : events) {
        auto object = LookupHandleAs<WaitableObject>(h);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (auto event = std::dynamic_pointer_cast<SharedEventObject>(object)) {
            shared.push_back(std::move(event));
        } else {
            local.push_back(std::move(object));
        }
    }
    const bool forever = milliseconds == INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    // The whole wait lasts as long as the slowest reset: each event is waited for in turn,
    // and the ones reset meanwhile cost one look.
    for (auto& event : shared)
        if (!event->WaitUntilReset(deadline, forever)) return WAIT_TIMEOUT;
    for (;;) {
        bool localSet = false;
        {
            std::lock_guard guard(DispatcherLock());
            for (auto& object : local) localSet = localSet || object->IsSignalledLocked();
        }
        if (!localSet) return WAIT_OBJECT_0;
        if (!forever && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        usleep(1000);
    }
}

}  // namespace platform
