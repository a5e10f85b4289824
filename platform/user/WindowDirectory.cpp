#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/ProcessId.h"
#include "platform/kernel/Text.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/UserInternal.h"

namespace platform {

bool StartMessageServer();

namespace {

constexpr uint32_t kMagic = 0x44574E44;  // "DWND"
constexpr uint32_t kSlotCount = 256;

// Shared with every other process. The fields after `seq` are written by the owner process
// alone (under OwnDirectory::lock) while `seq` is odd; a reader keeps its copy of them only
// when `seq` was even and unchanged across the copy (a sequence lock).
struct Slot {
    std::atomic<uint32_t> seq;  // odd while the owner writes the slot
    uint32_t used;
    uint64_t hwnd;
    uint32_t threadId;
    int32_t style;
    int32_t exStyle;
    uint32_t extraSize;
    char className[128];
    char title[256];
    uint8_t extra[kPublishedExtraBytes];
};

// Written by the owner when it makes the file, constant after.
struct Header {
    uint32_t magic;
    uint32_t slotCount;
    uint32_t slotSize;
    uint32_t reserved[13];
};
static_assert(sizeof(Header) == 64);

constexpr size_t kFileSize = sizeof(Header) + kSlotCount * sizeof(Slot);

Slot* Slots(void* base) { return reinterpret_cast<Slot*>(static_cast<char*>(base) + sizeof(Header)); }

void CopyText(char* out, size_t size, const std::wstring& text) {
    std::string utf8 = WideToUtf8(text);
    if (utf8.size() >= size) {
        utf8.resize(size - 1);
        while (!utf8.empty() && (static_cast<unsigned char>(utf8.back()) & 0xC0) == 0x80) utf8.pop_back();
        if (!utf8.empty() && (static_cast<unsigned char>(utf8.back()) & 0x80) != 0) utf8.pop_back();
    }
    std::memset(out, 0, size);
    std::memcpy(out, utf8.data(), utf8.size());
}

std::wstring ReadText(const char* text, size_t size) { return Utf8ToWide(std::string(text, strnlen(text, size))); }

// This process's directory.
struct OwnDirectory {
    std::mutex lock;
    // Guarded by `lock`.
    pid_t pid = 0;
    void* base = nullptr;
    bool failed = false;
    std::map<HWND, uint32_t> slots;
    std::vector<uint32_t> free;

    bool OpenLocked() {
        if (base != nullptr && pid == getpid()) return true;
        if (failed && pid == getpid()) return false;
        // First use, or a forked child that must not write into its parent's directory.
        base = nullptr;
        slots.clear();
        free.clear();
        pid = getpid();
        failed = true;
        const auto dir = OwnProcessDir();
        if (dir.empty()) return false;
        const int fd = open((dir / "win").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        void* view = MAP_FAILED;
        if (ftruncate(fd, kFileSize) == 0)
            view = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (view == MAP_FAILED) return false;
        auto* header = static_cast<Header*>(view);
        header->slotCount = kSlotCount;
        header->slotSize = sizeof(Slot);
        std::atomic_thread_fence(std::memory_order_release);
        header->magic = kMagic;
        base = view;
        for (uint32_t i = kSlotCount; i > 0; --i) free.push_back(i - 1);
        failed = false;
        StartMessageServer();
        return true;
    }
};

OwnDirectory& Own() {
    static auto* directory = new OwnDirectory;
    return *directory;
}

// The directory's change count, shared by every process of the user in the runtime
// folder's object file "gen.windows" (held by each of them; the last to end removes it);
// null when it cannot be made.
std::atomic<uint64_t>* GenerationWord() {
    static std::atomic<uint64_t>* word = [] () -> std::atomic<uint64_t>* {
        bool existed = false;
        // Held for the whole run: the process lets go of it when it ends.
        SharedFile* file =
            SharedFile::Create("gen.windows", sizeof(uint64_t), [](int) { return true; }, nullptr, existed).release();
        if (file == nullptr) return nullptr;
        return static_cast<std::atomic<uint64_t>*>(file->MapBlock(sizeof(uint64_t)));
    }();
    return word;
}
static_assert(std::atomic<uint64_t>::is_always_lock_free);

void BumpGeneration() {
    if (auto* word = GenerationWord()) word->fetch_add(1, std::memory_order_release);
}

bool Eligible(const WindowRecord& window) {
    // Top-level: no parent, or an owner (an owned pop-up has no WS_CHILD).
    const bool topLevel = window.parent.load() == nullptr || (window.style.load() & WS_CHILD) == 0;
    return window.Queue() != nullptr && topLevel && !window.messageOnly.load() &&
           !window.destroying.load();
}

// Copies a slot that the owner may be writing; false when it is unused or kept changing.
bool ReadSlot(const Slot& slot, Slot& copy) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t before = slot.seq.load(std::memory_order_acquire);
        if ((before & 1) != 0) continue;
        std::memcpy(reinterpret_cast<char*>(&copy) + sizeof(copy.seq), reinterpret_cast<const char*>(&slot) + sizeof(slot.seq),
                    sizeof(Slot) - sizeof(slot.seq));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.seq.load(std::memory_order_relaxed) == before) return copy.used != 0;
    }
    return false;
}

WindowInfo InfoOf(const Slot& slot, pid_t pid) {
    WindowInfo info;
    info.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(slot.hwnd));
    info.processId = static_cast<DWORD>(pid);
    info.threadId = slot.threadId;
    info.style = slot.style;
    info.exStyle = slot.exStyle;
    info.className = ReadText(slot.className, sizeof slot.className);
    info.title = ReadText(slot.title, sizeof slot.title);
    const size_t extra = std::min<size_t>(slot.extraSize, kPublishedExtraBytes);
    info.extra.assign(slot.extra, slot.extra + extra);
    return info;
}

// Read-only views of other processes' directories, kept between calls while their
// processes live. A process's directory file is made once for its life, so a view stays
// good until the process ends; the watch tells that with one flock per call.
struct PeerView {
    void* base = nullptr;
    std::unique_ptr<ProcessWatch> watch;
    ~PeerView() {
        if (base != nullptr) munmap(base, kFileSize);
    }
};

struct PeerViews {
    std::mutex lock;
    std::map<pid_t, std::shared_ptr<PeerView>> byPid;  // guarded by `lock`
};

PeerViews& Peers() {
    static auto* views = new PeerViews;
    return *views;
}

std::shared_ptr<PeerView> ViewOf(pid_t pid) {
    auto& peers = Peers();
    std::lock_guard guard(peers.lock);
    if (auto known = peers.byPid.find(pid); known != peers.byPid.end()) {
        if (known->second->watch->Alive()) return known->second;
        peers.byPid.erase(known);
    }
    auto watch = ProcessWatch::Open(pid);  // removes a dead process's folder on the way
    if (!watch) return nullptr;
    const int fd = open((watch->Dir() / "win").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;  // no windows yet
    struct stat opened {};
    void* base = MAP_FAILED;
    if (fstat(fd, &opened) == 0 && opened.st_size >= static_cast<off_t>(kFileSize))
        base = mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) return nullptr;
    const auto* header = static_cast<const Header*>(base);
    if (header->magic != kMagic || header->slotCount != kSlotCount || header->slotSize != sizeof(Slot)) {
        munmap(base, kFileSize);  // still being made: looked at again next time
        return nullptr;
    }
    auto view = std::make_shared<PeerView>();
    view->base = base;
    view->watch = std::move(watch);
    peers.byPid[pid] = view;
    return view;
}

void CollectFrom(pid_t pid, const PeerView& view, HWND only, std::vector<WindowInfo>& out) {
    const Slot* slots = Slots(view.base);
    Slot copy;
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        if (slots[i].seq.load(std::memory_order_relaxed) == 0) continue;  // never used
        if (!ReadSlot(slots[i], copy)) continue;
        const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(copy.hwnd));
        // A slot can only name windows of its own process.
        if (WindowHandleProcess(hwnd) != static_cast<DWORD>(pid)) continue;
        if (only != nullptr && hwnd != only) continue;
        out.push_back(InfoOf(copy, pid));
        if (only != nullptr) return;
    }
}

}  // namespace

void PublishWindow(const WindowRecord& window) {
    const bool eligible = Eligible(window);
    auto& own = Own();
    std::unique_lock guard(own.lock);
    // Any window's handle can travel to another process, so the message socket opens with the first.
    if (!own.OpenLocked()) return;
    if (!eligible) {
        guard.unlock();
        UnpublishWindow(window.Handle());
        return;
    }
    uint32_t index;
    auto it = own.slots.find(window.Handle());
    if (it != own.slots.end()) {
        index = it->second;
    } else {
        if (own.free.empty()) return;  // the directory is full: the window stays local
        index = own.free.back();
        own.free.pop_back();
        own.slots.emplace(window.Handle(), index);
    }
    Slot& slot = Slots(own.base)[index];
    std::wstring className = window.Class() ? window.Class()->name : std::wstring();
    std::wstring title;
    std::vector<BYTE> extra;
    {
        std::lock_guard windowGuard(const_cast<WindowRecord&>(window).lock);
        title = window.text;
        extra.assign(window.extraBytes.begin(),
                     window.extraBytes.begin() + std::min(window.extraBytes.size(), kPublishedExtraBytes));
    }
    slot.seq.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    slot.used = 1;
    slot.hwnd = reinterpret_cast<uintptr_t>(window.Handle());
    slot.threadId = window.ThreadId();
    slot.style = window.style.load();
    slot.exStyle = window.exStyle.load();
    CopyText(slot.className, sizeof slot.className, className);
    CopyText(slot.title, sizeof slot.title, title);
    std::memset(slot.extra, 0, sizeof slot.extra);
    std::copy(extra.begin(), extra.end(), slot.extra);  // a class without extra bytes has none to copy
    slot.extraSize = static_cast<uint32_t>(extra.size());
    std::atomic_thread_fence(std::memory_order_release);
    slot.seq.fetch_add(1, std::memory_order_release);
    BumpGeneration();
}

void UnpublishWindow(HWND hwnd) {
    auto& own = Own();
    std::lock_guard guard(own.lock);
    if (own.base == nullptr || own.pid != getpid()) return;
    auto it = own.slots.find(hwnd);
    if (it == own.slots.end()) return;
    Slot& slot = Slots(own.base)[it->second];
    slot.seq.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    slot.used = 0;
    slot.hwnd = 0;
    std::atomic_thread_fence(std::memory_order_release);
    slot.seq.fetch_add(1, std::memory_order_release);
    own.free.push_back(it->second);
    own.slots.erase(it);
    BumpGeneration();
}

uint64_t WindowDirectoryGeneration() {
    auto* word = GenerationWord();
    return word != nullptr ? word->load(std::memory_order_acquire) : 0;
}

std::vector<WindowInfo> ForeignWindows() {
    std::vector<WindowInfo> windows;
    const pid_t self = CurrentProcessId();
    // Whether each process lives is asked of its kept view (ViewOf), not looked up again.
    std::vector<pid_t> registered = RegisteredProcesses();
    std::sort(registered.begin(), registered.end());
    for (pid_t pid : registered) {
        if (pid == self) continue;
        if (auto view = ViewOf(pid)) CollectFrom(pid, *view, nullptr, windows);
    }
    // Forget the views of processes whose folders are gone.
    auto& peers = Peers();
    std::lock_guard guard(peers.lock);
    std::erase_if(peers.byPid, [&](const auto& entry) {
        return !std::binary_search(registered.begin(), registered.end(), entry.first);
    });
    return windows;
}

std::optional<WindowInfo> ForeignWindow(HWND hwnd) {
    if (!IsForeignWindowHandle(hwnd)) return std::nullopt;
    const auto pid = static_cast<pid_t>(WindowHandleProcess(hwnd));
    auto view = ViewOf(pid);
    if (!view) return std::nullopt;
    std::vector<WindowInfo> found;
    CollectFrom(pid, *view, hwnd, found);
    if (found.empty()) return std::nullopt;
    return found.front();
}

}  // namespace platform
