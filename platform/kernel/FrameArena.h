// The frame arena: shared memory that this process exports so that other processes of
// the user can read frames out of it (ReadProcessMemory). It is the only memory of a
// process that another process can read. An address inside it travels as its 32-bit
// offset from the arena's start; offset 0 is never handed out and stands for "none".
//
// The arena is the file "arena" of the process's runtime folder, made on first use with
// the capacity given to Reserve (64 MiB by default; the pages cost memory only once
// written). Blocks are handed out first-fit, 64-byte aligned. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace platform {

class FrameArena {
public:
    static constexpr size_t kDefaultCapacity = size_t{64} << 20;
    static constexpr size_t kMaxCapacity = size_t{0xFFFF0000};
    static constexpr size_t kFirstOffset = 64;

    // The process's arena.
    static FrameArena& Own();

    // Sets the capacity before the first allocation; false when the arena exists already.
    bool Reserve(size_t capacity);
    // A block of at least `bytes`, or nullptr when the arena is full or cannot be made.
    void* Allocate(size_t bytes);
    void Free(void* block);
    // The offset of an address inside the arena, or 0 when it lies outside.
    uint32_t OffsetOf(const void* address) const;
    // The address of a range given by offset, or nullptr when the range is not all inside.
    const void* AddressOf(uint64_t offset, size_t size) const;
    size_t Capacity() const;

private:
    FrameArena() = default;
    bool MakeLocked();

    // Every field from here on is guarded by m_lock.
    mutable std::mutex m_lock;
    size_t m_capacity = kDefaultCapacity;
    int m_pid = 0;  // the process that made the arena: a forked child makes its own
    unsigned char* m_base = nullptr;
    std::map<size_t, size_t> m_free;  // offset -> size
    std::map<size_t, size_t> m_used;  // offset -> size
};

// Whether [offset, offset + size) lies inside an arena of `capacity` bytes (offset 0 never does).
bool ArenaRangeValid(uint64_t offset, uint64_t size, uint64_t capacity);

}  // namespace platform
