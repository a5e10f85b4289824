/*
 * Lets processes share objects through files in the runtime folder, with flock as the sign of
 * life. A name is encoded by SharedObjectFileName, SharedFile opens or creates the file and holds
 * a shared lock, and whoever gets the exclusive lock knows that nobody else holds it and removes
 * the name. OwnProcessDir registers the process under a folder whose lock file it keeps locked;
 * LiveProcessDir and ProcessWatch test that lock. Registering also sweeps leftovers and arranges
 * for LeaveRuntimeDir at exit. Two process-wide records, the held files and the own presence, each
 * have their own mutex.
 */
#include "platform/kernel/NamedObjects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/ProcessId.h"
#include "platform/kernel/SharedEvent.h"
#include "platform/kernel/SharedMutex.h"
#include "platform/kernel/Text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Counts the kind and its dot too. After "mtx." 196 characters remain, and a byte written as %XX
// uses three: 65 such bytes give 199 and pass, 66 give 202 and are refused.
constexpr size_t kMaxEncodedName = 200;

}  // namespace

// The pid stands first because MakerOf reads it back from the name to tell whether the maker is
// gone. It also keeps a forked child apart from its parent, since the child starts with copies of
// the counter and the random generator.
std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    char text[64];
    std::snprintf(text, sizeof text, "%d.%u.%016llx", static_cast<int>(getpid()), counter.fetch_add(1),
                  static_cast<unsigned long long>(random()));
    return text;
}

namespace {

// A flock belongs to the opened file, not to its name, which may have been removed or given to a
// new file meanwhile. Device and inode tell whether the path still leads to the descriptor's file;
// a missing path gives false.
bool SameFile(int fd, const fs::path& path) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RemoveTree(const fs::path& dir) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Moves a dead process's folder out of the way (atomically) and removes it.
void RemoveDeadFolder(const fs::path& dir) {
    // Of several processes that notice the same folder, one rename succeeds and the others remove
    // nothing. Deleting in place would leave a half-emptied folder under the old name for others
    // to find.
    const fs::path grave = dir.parent_path() / ("dead." + UniqueSuffix());
    if (rename(dir.c_str(), grave.c_str()) == 0) RemoveTree(grave);
}

// This process's registration. A pid of 0 means not registered, and lockFd then is -1; while
// registered, the open lockFd is what keeps the exclusive lock.
struct Presence {
    std::mutex lock;
    // Guarded by `lock`.
    pid_t pid = 0;  // the process that registered; a forked child registers again
    int lockFd = -1;
    fs::path dir;
    pid_t left = 0;  // the process that has left the runtime folder (at exit)
};

// Every shared object file this process holds, for LeaveRuntimeDir.
struct HeldFiles {
    std::mutex lock;
    std::set<SharedFile*> files;  // guarded by `lock`
};

// Allocated once and never deleted, so it is still there for SharedFile destructors and the exit
// handler, however late in the shutdown they run. OwnPresence does the same.
HeldFiles& Held() {
    static auto* held = new HeldFiles;
    return *held;
}

Presence& OwnPresence() {
    static auto* presence = new Presence;
    return *presence;
}

}  // namespace

std::optional<std::string> SharedObjectFileName(const char* kind, LPCWSTR name) {
    if (name == nullptr || *name == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    std::wstring_view view(name);
    // At most one prefix goes, matched with exact case: "Global\Local\x" becomes "Local\x", whose
    // backslash is then encoded as %5C.
    for (std::wstring_view prefix : {std::wstring_view(L"Global\\"), std::wstring_view(L"Local\\")}) {
        if (view.substr(0, prefix.size()) == prefix) {
            view.remove_prefix(prefix.size());
            break;
        }
    }
    if (view.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    const std::string utf8 = WideToUtf8(std::wstring(view));
    std::string encoded = std::string(kind) + ".";
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7F || c == '/') {
            SetLastError(ERROR_INVALID_NAME);
            return std::nullopt;
        }
        // The kept set leaves out '.' and '%', so a name cannot imitate the separator after the
        // kind or an escape, and different UTF-8 texts get different file names. Kind "mtx" with
        // L"My App.1" gives "mtx.My%20App%2E1".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    return encoded;
}

SharedFile::SharedFile(int fd, size_t size, std::string fileName, Companions companions)
    : m_fd(fd), m_size(size), m_fileName(std::move(fileName)), m_companions(std::move(companions)), m_pid(getpid()) {
    auto& held = Held();
    std::lock_guard guard(held.lock);
    held.files.insert(this);
}

SharedFile::~SharedFile() {
    {
        // Leaves the list first, so that LeaveRuntimeDir, which walks it under the same lock,
        // cannot reach an object that is being destroyed.
        auto& held = Held();
        std::lock_guard guard(held.lock);
        held.files.erase(this);
    }
    LetGo();
    close(m_fd);
}

void SharedFile::LetGo() {
    // The last holder removes the name; anyone still holding keeps the exclusive lock from us.
    // A forked child shares the lock with its parent: it only lets go of its descriptor.
    if (m_released || m_pid != getpid()) return;
    m_released = true;
    // The shared lock is turned into an exclusive one, which works only when no other open of the
    // file holds a lock. Once won, it stays until the descriptor is closed, so a process in Open
    // waits for its shared lock until then, finds the name gone and tries again.
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        const fs::path dir = RuntimeDir();
        if (!dir.empty() && SameFile(m_fd, dir / m_fileName)) {
            unlink((dir / m_fileName).c_str());
            if (m_companions) m_companions(m_fd);
        }
    }
}

void* SharedFile::MapBlock(size_t size) const {
    // Touching mapped pages past the end of a file raises SIGBUS, so a file shorter than the block
    // is refused. The view outlasts the descriptor, and nothing here unmaps it; that falls to the
    // caller.
    if (m_size < size) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    return view;
}

std::unique_ptr<SharedFile> SharedFile::Open(const std::string& fileName, Companions companions) {
    const fs::path dir = RuntimeDir();
    if (dir.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    const fs::path path = dir / fileName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            SetLastErrorFromErrno();
            return nullptr;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: it was left behind by processes that are gone.
            if (SameFile(fd, path)) {
                unlink(path.c_str());
                if (companions) companions(fd);
            }
            close(fd);
            continue;
        }
        // Waits, if need be, for a process that holds the exclusive lock while it removes the
        // name; the check below then notices the removal.
        while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (!SameFile(fd, path) || fstat(fd, &st) != 0) {  // removed by its last holder meanwhile
            close(fd);
            continue;
        }
        return std::unique_ptr<SharedFile>(
            new SharedFile(fd, static_cast<size_t>(st.st_size), fileName, std::move(companions)));
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

std::unique_ptr<SharedFile> SharedFile::Create(const std::string& fileName, size_t size,
                                               const std::function<bool(int fd)>& init, Companions companions,
                                               bool& existed) {
    const fs::path dir = RuntimeDir();
    if (dir.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    const fs::path path = dir / fileName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (auto existing = Open(fileName, companions)) {
            existed = true;
            return existing;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
        const fs::path temp = dir / ("tmp." + UniqueSuffix());
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            SetLastErrorFromErrno();
            return nullptr;
        }
        // Locked before the name appears: a process that found the file unlocked would take it for
        // stale and remove it.
        flock(fd, LOCK_SH);
        if (ftruncate(fd, static_cast<off_t>(size)) != 0 || (init && !init(fd))) {
            const DWORD error = errno != 0 ? Win32ErrorFromErrno(errno) : ERROR_NOT_ENOUGH_MEMORY;
            if (companions) companions(fd);
            unlink(temp.c_str());
            close(fd);
            SetLastError(error);
            return nullptr;
        }
        // link fails with EEXIST when the name is taken, where rename would replace another
        // process's object. Its errno is saved because unlink may overwrite it.
        const int linked = link(temp.c_str(), path.c_str());
        const int linkError = errno;
        unlink(temp.c_str());
        if (linked == 0) {
            existed = false;
            return std::unique_ptr<SharedFile>(new SharedFile(fd, size, fileName, std::move(companions)));
        }
        if (companions) companions(fd);
        close(fd);
        if (linkError != EEXIST) {
            SetLastErrorFromErrno(linkError);
            return nullptr;
        }
        // Someone else made it first: open theirs.
    }
    SetLastError(ERROR_BUSY);
    return nullptr;
}

fs::path OwnProcessDir() {
    auto& presence = OwnPresence();
    std::unique_lock guard(presence.lock);
    const pid_t pid = CurrentProcessId();
    if (presence.pid == pid) return presence.dir;
    // After LeaveRuntimeDir the process does not register again, so late calls during exit leave
    // no folder behind.
    if (presence.left == pid) return {};
    // Not registered yet, or registered by the parent of this forked process.
    if (presence.lockFd >= 0) close(presence.lockFd);
    presence.lockFd = -1;
    presence.pid = 0;
    presence.dir.clear();

    const fs::path runtime = RuntimeDir();
    if (runtime.empty()) return {};
    const fs::path dir = runtime / ("proc." + std::to_string(pid));
    // A folder under our id belongs to a dead process that had the id before us.
    if (access(dir.c_str(), F_OK) == 0) RemoveDeadFolder(dir);
    // The folder is built and locked under a temporary name and renamed when ready, so nobody
    // meets a "proc." folder whose lock is missing or free. The lock follows the open file through
    // the rename.
    const fs::path temp = runtime / ("tmp." + UniqueSuffix());
    if (mkdir(temp.c_str(), 0700) != 0 || mkdir((temp / "h").c_str(), 0700) != 0) {
        RemoveTree(temp);
        return {};
    }
    const int fd = open((temp / "lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(temp.c_str(), dir.c_str()) != 0) {
        if (fd >= 0) close(fd);
        RemoveTree(temp);
        return {};
    }
    presence.lockFd = fd;
    presence.pid = pid;
    presence.dir = dir;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(LeaveRuntimeDir); });  // a forked child inherits it
    // SweepRuntimeDir reaches LiveProcessDir, which takes presence.lock for this process's own id;
    // keeping the lock here would deadlock on it.
    guard.unlock();
    SweepRuntimeDir();
    return dir;
}

namespace {

// The process id at the front of a UniqueSuffix ("<kind>.<pid>.<count>.<random>"); 0 when none.
pid_t MakerOf(const std::string& name) {
    // "tmp.1234.0.5f" gives 1234; an object such as "evt.name" has no digits after its dot and
    // gives 0, which ProcessGone treats as not gone.
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return 0;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + dot + 1, &end, 10);
    return end != nullptr && *end == '.' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 sends nothing and only checks the target. ESRCH alone counts as gone: a process that
// may not be signalled still exists.
bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

std::vector<std::string> CompanionNames(const std::string& name, int fd) {
    if (name.rfind("evt.", 0) == 0) return SharedEventFifoNames(fd);
    if (name.rfind("mtx.", 0) == 0) return SharedMutexFifoNames(fd);
    return {};
}

std::atomic<std::size_t>& SweptEntries() {
    static std::atomic<std::size_t> count{0};
    return count;
}

bool IsWakeFifoName(const std::string& name) {
    // "evtr." FIFOs are made no more, but older versions left them: they are swept alike.
    for (const char* kind : {"evtw.", "evtr.", "mtxw."})
        if (name.rfind(kind, 0) == 0) return true;
    return false;
}

}  // namespace

void SweepRuntimeDir() {
    const fs::path runtime = RuntimeDir();
    if (runtime.empty()) return;
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (DIR* folder = opendir(runtime.c_str())) {
        while (const dirent* entry = readdir(folder)) entries.emplace_back(entry->d_name, entry->d_type);
        closedir(folder);
    }
    // Wake-up FIFOs whose maker is gone, looked at before the objects are read: an object
    // that names one was linked into place before its maker went, so it is seen below.
    std::vector<std::string> orphanCandidates;
    for (const auto& [name, type] : entries)
        if (IsWakeFifoName(name) && ProcessGone(MakerOf(name))) orphanCandidates.push_back(name);

    std::set<std::string> named;
    std::size_t swept = 0;
    for (const auto& [name, type] : entries) {
        const fs::path path = runtime / name;
        if (name == "." || name == "..") continue;
        if (name.rfind("dead.", 0) == 0) {
            RemoveTree(path);  // a sweeper died on it
            ++swept;
        } else if (name.rfind("proc.", 0) == 0) {
            char* end = nullptr;
            const long pid = std::strtol(name.c_str() + 5, &end, 10);
            if (end != nullptr && *end == 0 && pid > 0 && LiveProcessDir(static_cast<pid_t>(pid)).empty() &&
                access(path.c_str(), F_OK) != 0)
                ++swept;
        } else if (name.rfind("tmp.", 0) == 0) {
            if (ProcessGone(MakerOf(name))) {
                RemoveTree(path);  // its maker died making it
                ++swept;
            }
        } else if (!IsWakeFifoName(name) && name.find('.') != std::string::npos && type != DT_DIR) {
            // O_NONBLOCK keeps the open from hanging should the entry be a FIFO, and the fstat
            // check covers file systems that report no entry type.
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) continue;
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                // Read before the lock test because both outcomes use them: an unheld object takes
                // its FIFOs with it, a held one protects them from the orphan pass below. This
                // process's own objects count as held, since a new open conflicts with its earlier
                // shared lock.
                const auto companions = CompanionNames(name, fd);
                if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    // Nobody holds it: every holder is gone.
                    if (SameFile(fd, path)) {
                        unlink(path.c_str());
                        for (const auto& fifo : companions) unlink((runtime / fifo).c_str());
                        ++swept;
                    }
                } else {
                    named.insert(companions.begin(), companions.end());
                }
            }
            close(fd);
        }
    }
    for (const auto& fifo : orphanCandidates)
        if (named.count(fifo) == 0 && unlink((runtime / fifo).c_str()) == 0) ++swept;
    SweptEntries().fetch_add(swept);
}

std::size_t SweptEntryCount() { return SweptEntries().load(); }

void LeaveRuntimeDir() {
    {
        auto& held = Held();
        std::lock_guard guard(held.lock);
        for (SharedFile* file : held.files) file->LetGo();
    }
    auto& presence = OwnPresence();
    std::lock_guard guard(presence.lock);
    const pid_t pid = getpid();
    // A forked child that has not registered still carries the parent's record and must not remove
    // the parent's folder.
    if (presence.pid != pid) return;
    RemoveDeadFolder(presence.dir);
    close(presence.lockFd);
    presence.lockFd = -1;
    presence.pid = 0;
    presence.dir.clear();
    presence.left = pid;
}

fs::path LiveProcessDir(pid_t pid) {
    if (pid <= 0) return {};
    if (pid == CurrentProcessId()) {
        auto& presence = OwnPresence();
        std::lock_guard guard(presence.lock);
        return presence.pid == pid ? presence.dir : fs::path();
    }
    const fs::path runtime = RuntimeDir();
    if (runtime.empty()) return {};
    const fs::path dir = runtime / ("proc." + std::to_string(pid));
    const int fd = open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    // A shared lock is enough for the test and lets several processes test at once; with exclusive
    // ones, a tester would look like the living owner. Failure to get it means alive.
    const bool dead = flock(fd, LOCK_SH | LOCK_NB) == 0;
    // The id may have been taken over since the open; a lock file that is no longer the one at the
    // path says nothing about the new folder.
    if (dead && SameFile(fd, dir / "lock")) RemoveDeadFolder(dir);
    close(fd);
    return dead ? fs::path() : dir;
}

std::vector<pid_t> RegisteredProcesses() {
    std::vector<pid_t> pids;
    const fs::path runtime = RuntimeDir();
    if (runtime.empty()) return pids;
    DIR* folder = opendir(runtime.c_str());
    if (folder == nullptr) return pids;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind("proc.", 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + 5, &end, 10);
        if (end != nullptr && *end == 0 && pid > 0) pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(folder);
    return pids;
}

std::vector<pid_t> LiveProcesses() {
    std::vector<pid_t> pids;
    for (pid_t pid : RegisteredProcesses())
        if (!LiveProcessDir(pid).empty()) pids.push_back(pid);
    return pids;
}

std::unique_ptr<ProcessWatch> ProcessWatch::Open(pid_t pid) {
    if (pid == CurrentProcessId()) return nullptr;
    fs::path dir = LiveProcessDir(pid);
    if (dir.empty()) return nullptr;
    const int fd = open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    std::unique_ptr<ProcessWatch> watch(new ProcessWatch(fd, std::move(dir)));
    if (!watch->Alive()) {
        LiveProcessDir(pid);  // ended in between: its folder goes
        return nullptr;
    }
    return watch;
}

ProcessWatch::~ProcessWatch() { close(m_fd); }

bool ProcessWatch::Alive() const {
    // The owner holds an exclusive lock for its whole life.
    if (flock(m_fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK || errno == EINTR;
    flock(m_fd, LOCK_UN);
    return false;
}

namespace {
// The entry's name is the handle value in lower-case hex: 0x1A4 gives "1a4". Writer and reader
// both go through here, so another process finds the link from the number alone.
std::string HandleEntry(HANDLE handle) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}
}  // namespace

void ExportHandleName(HANDLE handle, const std::string& fileName) {
    const fs::path dir = OwnProcessDir();
    if (dir.empty()) return;
    symlink(fileName.c_str(), (dir / "h" / HandleEntry(handle)).c_str());
}

void UnexportHandleName(HANDLE handle) {
    const fs::path dir = OwnProcessDir();
    if (!dir.empty()) unlink((dir / "h" / HandleEntry(handle)).c_str());
}

std::string ExportedHandleName(pid_t pid, HANDLE handle) {
    const fs::path dir = LiveProcessDir(pid);
    if (dir.empty()) return {};
    char target[256];
    const ssize_t n = readlink((dir / "h" / HandleEntry(handle)).c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    const std::string name(target, static_cast<size_t>(n));
    // Only a plain file name of the runtime folder is taken.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return {};
    return name;
}

bool ProcessHoldsSharedObject(pid_t pid, const std::string& fileName) {
    const fs::path dir = LiveProcessDir(pid);
    if (dir.empty()) return false;
    DIR* folder = opendir((dir / "h").c_str());
    if (folder == nullptr) return false;
    bool found = false;
    char target[256];
    while (!found) {
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        const ssize_t n = readlinkat(dirfd(folder), entry->d_name, target, sizeof target - 1);
        // "." and ".." are not links, so readlinkat fails on them and n > 0 passes them over. The
        // length goes into the comparison because the target is not terminated.
        found = n > 0 && fileName.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0;
    }
    closedir(folder);
    return found;
}

}  // namespace platform
