/*
 * Hands out zeroed heap blocks behind handles and keeps the live ones in one process-wide map
 * under one mutex. A handle is only a map key, so the other calls look it up first and refuse one
 * they don't find. The map owns the blocks: GlobalAlloc adds an entry, GlobalFree takes it out,
 * and lock, resize and size calls work on the entry in between.
 */
#include "platform/kernel/GlobalMemory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

namespace {

// Guarded by Blocks::mutex (the bytes a lock hands out are the caller's to share).
struct Block {
    bool movable = false;
    UINT locks = 0;
    std::vector<unsigned char> bytes;
};

struct Blocks {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, std::unique_ptr<Block>> map;  // guarded by `mutex`
};

Blocks& All() {
    static Blocks* blocks = new Blocks();
    return *blocks;
}

// Fixed blocks are known by their address; movable ones by their Block.
Block* Find(Blocks& all, HGLOBAL memory) {
    auto it = all.map.find(memory);
    return it == all.map.end() ? nullptr : it->second.get();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto block = std::make_unique<Block>();
    block->movable = (flags & GMEM_MOVEABLE) != 0;
    try {
        // One byte at least, so that every block has its own address.
        block->bytes.assign(bytes ? bytes : 1, 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Moving the unique_ptr into the map moves neither the Block nor its bytes, so the address
    // taken here stays a valid key.
    HGLOBAL handle = block->movable ? static_cast<HGLOBAL>(block.get()) : static_cast<HGLOBAL>(block->bytes.data());
    Blocks& all = All();
    std::lock_guard lock(all.mutex);
    all.map.emplace(handle, std::move(block));
    return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    Blocks& all = All();
    std::lock_guard lock(all.mutex);
    Block* block = Find(all, memory);
    if (!block || !block->movable) {
        SetLastError(block ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    try {
        // New bytes are zero whether or not GMEM_ZEROINIT is given.
        (void)flags;
        // The vector may move its bytes, but the Block stays where it is, so a movable handle
        // survives the resize.
        block->bytes.resize(bytes ? bytes : 1);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return memory;
}

LPVOID GlobalLock(HGLOBAL memory) {
    Blocks& all = All();
    std::lock_guard lock(all.mutex);
    Block* block = Find(all, memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
    Blocks& all = All();
    std::lock_guard lock(all.mutex);
    Block* block = Find(all, memory);
    if (!block || block->locks == 0) {
        SetLastError(block ? ERROR_NOT_LOCKED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --block->locks;
    // The last unlock returns FALSE with NO_ERROR, which sets it apart from a failure: with two
    // locks held, the first unlock returns TRUE and the second FALSE.
    if (block->locks == 0) SetLastError(NO_ERROR);
    return block->locks != 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    Blocks& all = All();
    std::lock_guard lock(all.mutex);
    Block* block = Find(all, memory);
    // A live block holds at least one byte, so 0 means an unknown handle.
    return block ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    // Declared before the lock guard, so it is destroyed after the mutex is released and the bytes
    // are freed outside it.
    std::unique_ptr<Block> doomed;
    Blocks& all = All();
    std::lock_guard lock(all.mutex);
    auto it = all.map.find(memory);
    if (it == all.map.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    doomed = std::move(it->second);
    all.map.erase(it);
    return nullptr;
}
