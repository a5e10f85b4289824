/*
 * Hands out blocks of one shared file mapping and converts between addresses and offsets in it.
 * The first allocation in a process makes the file and the mapping; two maps, of free and of used
 * ranges, then describe everything from the first usable offset on. Allocating moves a range from
 * free to used, and freeing moves it back and merges it with its neighbours. The public members
 * that touch this state take the lock.
 */
#include "platform/kernel/FrameArena.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/ProcessId.h"

namespace platform {

namespace {
constexpr size_t kAlign = 64;
}

bool ArenaRangeValid(uint64_t offset, uint64_t size, uint64_t capacity) {
    // Subtracting from the capacity avoids the overflow that offset + size could have. With
    // capacity 1024 and offset 64, size 960 fits and 961 does not.
    return offset >= FrameArena::kFirstOffset && offset <= capacity && size <= capacity - offset;
}

FrameArena& FrameArena::Own() {
    static auto* arena = new FrameArena;  // lives as long as the process: frames may be read until exit
    return *arena;
}

bool FrameArena::Reserve(size_t capacity) {
    std::lock_guard guard(m_lock);
    if ((m_base != nullptr && m_pid == CurrentProcessId()) || capacity <= kFirstOffset ||
        capacity > kMaxCapacity)
        return false;
    m_capacity = capacity;
    return true;
}

bool FrameArena::MakeLocked() {
    if (m_base != nullptr && m_pid == CurrentProcessId()) return true;
    // A forked child leaves its parent's arena alone (still mapped, never written).
    m_base = nullptr;
    // The state is cleared before anything can fail, and m_base stays null on failure, so the next
    // allocation tries again.
    m_free.clear();
    m_used.clear();
    m_pid = CurrentProcessId();
    const auto dir = OwnProcessDir();
    if (dir.empty()) return false;
    const int fd = open((dir / "arena").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    void* base = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(m_capacity)) == 0)
        base = mmap(nullptr, m_capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (base == MAP_FAILED) return false;
    m_base = static_cast<unsigned char*>(base);
    m_free.emplace(kFirstOffset, m_capacity - kFirstOffset);
    return true;
}

void* FrameArena::Allocate(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > kMaxCapacity) return nullptr;
    // Rounds up to whole units of 64: 100 bytes take 128. As the first offset is 64 too, every
    // block starts on a multiple of 64.
    const size_t size = (bytes + kAlign - 1) / kAlign * kAlign;
    std::lock_guard guard(m_lock);
    if (!MakeLocked()) return nullptr;
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        if (it->second < size) continue;
        const size_t offset = it->first;
        const size_t left = it->second - size;
        m_free.erase(it);
        if (left > 0) m_free.emplace(offset + size, left);
        m_used.emplace(offset, size);
        return m_base + offset;
    }
    return nullptr;
}

void FrameArena::Free(void* block) {
    if (block == nullptr) return;
    std::lock_guard guard(m_lock);
    if (m_base == nullptr) return;
    const auto offset = static_cast<size_t>(static_cast<unsigned char*>(block) - m_base);
    auto used = m_used.find(offset);
    // An address that is not the start of a used block, such as one already freed, is ignored.
    if (used == m_used.end()) return;
    size_t start = offset;
    size_t size = used->second;
    m_used.erase(used);
    // Join with the free neighbours.
    auto next = m_free.lower_bound(start);
    // For example, with free ranges 64 (128 bytes) and 320 (64 bytes), freeing 192 (128 bytes)
    // first absorbs the upper one, then the lower, leaving a single range at 64 of 320 bytes.
    if (next != m_free.end() && start + size == next->first) {
        size += next->second;
        next = m_free.erase(next);
    }
    if (next != m_free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            size += prev->second;
            m_free.erase(prev);
        }
    }
    m_free.emplace(start, size);
}

uint32_t FrameArena::OffsetOf(const void* address) const {
    std::lock_guard guard(m_lock);
    const auto* p = static_cast<const unsigned char*>(address);
    if (m_base == nullptr || p < m_base + kFirstOffset || p >= m_base + m_capacity) return 0;
    // Fits in 32 bits because kMaxCapacity is below 4 GiB.
    return static_cast<uint32_t>(p - m_base);
}

const void* FrameArena::AddressOf(uint64_t offset, size_t size) const {
    std::lock_guard guard(m_lock);
    if (m_base == nullptr || !ArenaRangeValid(offset, size, m_capacity)) return nullptr;
    return m_base + offset;
}

size_t FrameArena::Capacity() const {
    std::lock_guard guard(m_lock);
    return m_capacity;
}

}  // namespace platform
