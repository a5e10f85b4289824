/*
 * Keeps the process's table of windows and turns handles into records. InsertWindow gives a record
 * a slot and a handle carrying process id, generation and slot; LookupWindow checks these parts
 * before it hands out a shared pointer, so a stale or foreign handle finds nothing. RemoveWindow
 * and RemoveWindowsOfQueue empty slots for reuse, while holders of a shared pointer keep the
 * record alive. The table has one reader-writer lock, and records are released and removal hooks
 * run outside it.
 */
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <pthread.h>
#include <unistd.h>

#include "platform/kernel/LastError.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/UserInternal.h"
#include "platform/user/WindowState.h"

namespace platform {

// `windowCount` follows the life of the record, not of the handle: it falls when the last shared
// pointer goes, which may be after RemoveWindow.
WindowRecord::WindowRecord(HWND handle, std::shared_ptr<WindowClass> windowClass, std::shared_ptr<ThreadQueue> queue)
    : m_handle(handle), m_class(std::move(windowClass)), m_queue(std::move(queue)) {
    if (m_class) ++m_class->windowCount;
}

WindowRecord::~WindowRecord() {
    if (m_class) --m_class->windowCount;
}

DWORD WindowRecord::ThreadId() const { return m_queue ? m_queue->ThreadId() : 0; }

namespace {

std::mutex& RemovedHooksLock() {
    static std::mutex lock;
    return lock;
}
std::vector<WindowRemovedHook>& RemovedHooks() {
    static auto* hooks = new std::vector<WindowRemovedHook>;
    return *hooks;
}

// A handle is (process id << 40 | generation << 24 | slot + 1): handles name windows of
// every process, and a slot's generation (16 bits, wrapping) tells a stale handle.
constexpr unsigned kSlotBits = 24;
// The low 24 bits hold slot + 1, so a handle built here is never null.
constexpr ULONG_PTR kSlotMask = (ULONG_PTR{1} << kSlotBits) - 1;
constexpr unsigned kGenerationBits = 16;
constexpr ULONG_PTR kGenerationMask = (ULONG_PTR{1} << kGenerationBits) - 1;
constexpr unsigned kProcessShift = kSlotBits + kGenerationBits;

// This process's id (a forked child learns its own).
std::atomic<pid_t> g_pid{0};
// The id is cached because decoding a handle needs it each time. After a fork the child's handler
// stores the new id, so handles inherited from the parent process count as foreign there.
pid_t OwnPid() {
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pthread_atfork(nullptr, nullptr, [] { g_pid = getpid(); });
        pid = getpid();
        g_pid = pid;
    }
    return pid;
}

// The generation stays when the record goes, so the next use of the slot can count on from it.
struct Slot {
    ULONG_PTR generation = 0;
    std::shared_ptr<WindowRecord> record;
};

struct WindowTable {
    std::shared_mutex lock;
    std::vector<Slot> slots;    // guarded by `lock`
    std::vector<size_t> free;   // guarded by `lock`
};

WindowTable& Table() {
    static auto* table = new WindowTable;  // never destroyed: threads may still end after exit
    return *table;
}

// For process 5, generation 2 and slot 0 this gives 0x50002000001.
HWND MakeHandle(size_t slot, ULONG_PTR generation) {
    return reinterpret_cast<HWND>((static_cast<ULONG_PTR>(OwnPid()) << kProcessShift) |
                                  ((generation & kGenerationMask) << kSlotBits) | (slot + 1));
}

bool DecodeHandle(HWND hwnd, size_t& slot, ULONG_PTR& generation) {
    const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
    if ((value & kSlotMask) == 0 || (value >> kProcessShift) != static_cast<ULONG_PTR>(OwnPid())) return false;
    slot = (value & kSlotMask) - 1;
    generation = (value >> kSlotBits) & kGenerationMask;
    return true;
}

}  // namespace

// Reads the process id from the bits alone, without checking that the window exists. Null gives 0,
// and so does HWND_BOTTOM, whose value 1 has no process bits.
DWORD WindowHandleProcess(HWND hwnd) {
    const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
    if ((value & kSlotMask) == 0) return 0;
    return static_cast<DWORD>(value >> kProcessShift);
}

bool IsForeignWindowHandle(HWND hwnd) {
    const DWORD pid = WindowHandleProcess(hwnd);
    return pid != 0 && pid != static_cast<DWORD>(OwnPid());
}

namespace {

}  // namespace

// Reserves a slot, builds the record for its handle and stores it.
std::shared_ptr<WindowRecord> InsertWindow(
    const std::function<std::shared_ptr<WindowRecord>(HWND)>& make) {
    // `make` runs with the table locked for writing, so it must not call LookupWindow or another
    // function that takes this lock.
    auto& table = Table();
    std::unique_lock guard(table.lock);
    size_t slot;
    if (!table.free.empty()) {
        slot = table.free.back();
        table.free.pop_back();
    } else {
        // Slot + 1 has to fit in 24 bits, so the last usable index is 0xFFFFFE.
        if (table.slots.size() >= kSlotMask) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        slot = table.slots.size();
        table.slots.emplace_back();
    }
    auto& entry = table.slots[slot];
    // A new generation makes old handles to this slot fail. After 0xFFFF it wraps to 0, which is
    // skipped, so the next is 1.
    entry.generation = (entry.generation + 1) & kGenerationMask;
    if (entry.generation == 0) entry.generation = 1;
    entry.record = make(MakeHandle(slot, entry.generation));
    return entry.record;
}

void RemoveWindow(HWND hwnd) {
    size_t slot;
    ULONG_PTR generation;
    if (!DecodeHandle(hwnd, slot, generation)) return;
    std::shared_ptr<WindowRecord> record;  // freed outside the lock
    auto& table = Table();
    std::unique_lock guard(table.lock);
    if (slot >= table.slots.size() || table.slots[slot].generation != generation) return;
    record = std::move(table.slots[slot].record);
    // A second call with the same handle finds the generation unchanged but the record gone;
    // without this test the slot would be put on the free list twice.
    if (record) table.free.push_back(slot);
    guard.unlock();
    if (!record) return;
    UnpublishWindow(hwnd);
    std::vector<WindowRemovedHook> hooks;
    {
        std::lock_guard hooksGuard(RemovedHooksLock());
        // The hooks are copied and called without a lock, so a hook may look up windows or add
        // another hook. The handle no longer resolves by then.
        hooks = RemovedHooks();
    }
    for (WindowRemovedHook hook : hooks) hook(hwnd);
}

void AddWindowRemovedHook(WindowRemovedHook hook) {
    std::lock_guard guard(RemovedHooksLock());
    if (std::find(RemovedHooks().begin(), RemovedHooks().end(), hook) == RemovedHooks().end())
        RemovedHooks().push_back(hook);
}

// Success leaves the last error alone, failure sets it. The record is tested as well as the
// generation, because an emptied slot keeps its generation until it is used again.
std::shared_ptr<WindowRecord> LookupWindow(HWND hwnd) {
    size_t slot;
    ULONG_PTR generation;
    if (DecodeHandle(hwnd, slot, generation)) {
        auto& table = Table();
        std::shared_lock guard(table.lock);
        if (slot < table.slots.size() && table.slots[slot].generation == generation && table.slots[slot].record)
            return table.slots[slot].record;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

// Scans the whole table, so the result is in slot order, not z-order. As `parent` also holds
// owners, owned top-level windows are included.
std::vector<std::shared_ptr<WindowRecord>> ChildWindows(HWND hwnd) {
    std::vector<std::shared_ptr<WindowRecord>> children;
    auto& table = Table();
    std::shared_lock guard(table.lock);
    for (const auto& entry : table.slots)
        if (entry.record && entry.record->parent.load() == hwnd) children.push_back(entry.record);
    return children;
}

bool KeepWindowState(HWND hwnd, std::type_index key, std::shared_ptr<void> state) {
    auto window = LookupWindow(hwnd);
    if (!window) return false;
    std::lock_guard guard(window->lock);
    window->classStates[key].swap(state);
    return true;  // what was kept before goes with `state`, outside the lock
}

void DropWindowState(HWND hwnd, std::type_index key) {
    auto window = LookupWindow(hwnd);
    if (!window) return;
    // Declared before the guard, so it is destroyed after it, and the state's destructor runs with
    // the window unlocked.
    std::shared_ptr<void> dropped;  // freed outside the lock
    std::lock_guard guard(window->lock);
    auto it = window->classStates.find(key);
    if (it == window->classStates.end()) return;
    dropped = std::move(it->second);
    window->classStates.erase(it);
}

// Removes the windows of one queue in a single pass under the lock, then unpublishes them. Unlike
// RemoveWindow it runs no removal hooks, so lists of handles kept elsewhere may still name these
// windows.
void RemoveWindowsOfQueue(const ThreadQueue* queue) {
    std::vector<std::shared_ptr<WindowRecord>> removed;  // freed outside the lock
    auto& table = Table();
    std::unique_lock guard(table.lock);
    for (size_t slot = 0; slot < table.slots.size(); ++slot) {
        auto& entry = table.slots[slot];
        if (entry.record && entry.record->Queue().get() == queue) {
            removed.push_back(std::move(entry.record));
            table.free.push_back(slot);
        }
    }
    guard.unlock();
    for (const auto& record : removed) UnpublishWindow(record->Handle());
}

}  // namespace platform
