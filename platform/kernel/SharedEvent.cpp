#include "platform/kernel/SharedEvent.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Places.h"

namespace platform {

struct SharedEventObject::Block {
    static constexpr uint32_t kMagic = 0x44455654;  // "DEVT"
    uint32_t magic;
    uint32_t manualReset;
    std::atomic<uint32_t> signalled;
    uint32_t reserved;
    char fifo[64];  // file name of the wake-up FIFO in the runtime folder
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

namespace {

constexpr size_t kBlockSize = sizeof(SharedEventObject::Block);

bool ValidFifoName(const char* name) {
    const size_t n = strnlen(name, sizeof(SharedEventObject::Block::fifo));
    if (n == 0 || n == sizeof(SharedEventObject::Block::fifo)) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')) return false;
    }
    return true;
}

// Removes the FIFO named in the event file behind `fd`.
void RemoveFifo(int fd) {
    SharedEventObject::Block block{};
    if (pread(fd, &block, kBlockSize, 0) != static_cast<ssize_t>(kBlockSize)) return;
    if (block.magic != SharedEventObject::Block::kMagic || !ValidFifoName(block.fifo)) return;
    const auto dir = RuntimeDir();
    if (!dir.empty()) unlink((dir / block.fifo).c_str());
}

}  // namespace

SharedEventObject::SharedEventObject(std::unique_ptr<SharedFile> file, Block* block, int fifo)
    : WaitableObject(fifo), m_file(std::move(file)), m_block(block) {}

SharedEventObject::~SharedEventObject() { munmap(m_block, kBlockSize); }

std::shared_ptr<SharedEventObject> SharedEventObject::Attach(std::unique_ptr<SharedFile> file) {
    if (file->Size() < kBlockSize) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* view = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, file->Fd(), 0);
    if (view == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    auto* block = static_cast<Block*>(view);
    char fifoName[sizeof block->fifo];
    std::memcpy(fifoName, block->fifo, sizeof fifoName);
    const auto dir = RuntimeDir();
    int fifo = -1;
    if (block->magic == Block::kMagic && ValidFifoName(fifoName) && !dir.empty())
        fifo = open((dir / fifoName).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fifo < 0 || fstat(fifo, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        if (fifo >= 0) close(fifo);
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
    if (event && !existed && initialState) event->Wake();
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
    if (m_block->signalled.exchange(1) == 0) Wake();
}

void SharedEventObject::Reset() { m_block->signalled.store(0); }

bool SharedEventObject::IsSignalledLocked() const { return m_block->signalled.load() != 0; }

bool SharedEventObject::AcquireLocked() {
    if (m_block->manualReset != 0) return m_block->signalled.load() != 0;
    uint32_t expected = 1;
    return m_block->signalled.compare_exchange_strong(expected, 0);
}

void SharedEventObject::PrepareWaitLocked() {
    if (m_block->signalled.load() != 0) return;  // leave the hint for the other waiters
    char buffer[64];
    while (read(Fd(), buffer, sizeof buffer) > 0) {
    }
    if (m_block->signalled.load() != 0) Wake();  // set meanwhile: give the byte back
}

}  // namespace platform
