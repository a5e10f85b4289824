/*
 * Provides Win32 process calls on top of Linux process descriptors. CreateProcessVector spawns a
 * program and returns two handles, both ProcessObjects sharing one ChildState that collects the
 * exit status; OpenProcess makes a ProcessObject without one, so exit codes and idle waits work
 * only for children started here. Calls that take a process handle pass it through ResolveProcess,
 * which checks rights and leaves the object null for the pseudo handle. Memory reads go to the
 * target's frame arena, not its address space. The input-idle event travels by name in the child's
 * environment, and SignalInputIdle sets it from the child's side.
 */
#include "platform/kernel/Process.h"
#include "platform/kernel/ProcessEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/FrameArena.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/ProcessId.h"
#include "platform/kernel/SharedEvent.h"
#include "platform/kernel/SharedMutex.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"

namespace platform {
namespace {

// waitid on a process descriptor (Linux 5.4); older C headers do not name it.
constexpr int kPidFdIdType = 3;

// This is a marker value, not an entry in the handle table, so it must be compared before any
// lookup.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
// The one module handle that EnumProcessModules gives out, the same for every process; ModulePath
// compares it and nothing here dereferences it.
const HMODULE kProgramModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x00400000));

// The descriptor keeps naming the same process even if the pid is later reused. Returns -1 with
// errno set on failure.
int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The environment variable that hands a child the name of its parent's input-idle event.
constexpr const char* kInputIdleVariable = "DEZODU_INPUT_IDLE_EVENT";

// A child that CreateProcessVector started: its exit status, once collected, and the event
// it sets at its first message wait. Shared by its process and thread handles.
class ChildState {
public:
    // Takes over both the descriptor and the event handle; the destructor releases them.
    ChildState(pid_t pid, int pidfd, HANDLE idleEvent) : m_pid(pid), m_pidfd(pidfd), m_idle(idleEvent) {}
    ~ChildState() {
        if (m_idle != nullptr) CloseHandle(m_idle);
        std::lock_guard guard(m_lock);
        if (m_reaped) {
            close(m_pidfd);
            return;
        }
        // Nobody asks for the exit code any more: collect the child when it ends, so that it
        // leaves no zombie behind.
        const int fd = m_pidfd;
        // The thread gets the descriptor by value and closes it itself, because this object is
        // gone by the time the child ends. The wait blocks, so it cannot run in the destructor,
        // which would hold up whoever closes the last handle.
        std::thread([fd] {
            siginfo_t info{};
            while (waitid(static_cast<idtype_t>(kPidFdIdType), static_cast<id_t>(fd), &info, WEXITED) != 0 && errno == EINTR) {
            }
            close(fd);
        }).detach();
    }
    ChildState(const ChildState&) = delete;
    ChildState& operator=(const ChildState&) = delete;

    pid_t Pid() const { return m_pid; }
    HANDLE IdleEvent() const { return m_idle; }

    // STILL_ACTIVE, or the exit code once the child ended (collected on the first look after).
    DWORD ExitCode() {
        // A successful waitid consumes the child's status, so it can be collected once only. The
        // lock and m_reaped make sure that one caller does it and later ones read the stored code.
        std::lock_guard guard(m_lock);
        if (!m_reaped) {
            siginfo_t info{};
            // With WNOHANG, waitid also returns 0 when the child is still running; a si_pid left
            // at zero is what tells the two apart.
            info.si_pid = 0;
            if (waitid(static_cast<idtype_t>(kPidFdIdType), static_cast<id_t>(m_pidfd), &info, WEXITED | WNOHANG) != 0 ||
                info.si_pid == 0)
                return STILL_ACTIVE;
            m_reaped = true;
            // A normal exit gives its own status, even if Terminate was called too late to matter.
            // A SIGKILL after Terminate gives the code passed there. Any other signal gives 128
            // plus its number, so a crash with SIGSEGV (11) reads as 139.
            if (info.si_code == CLD_EXITED)
                m_exitCode = static_cast<DWORD>(info.si_status);
            else if (m_terminated && info.si_status == SIGKILL)
                m_exitCode = m_terminateCode;
            else
                m_exitCode = 128u + static_cast<DWORD>(info.si_status);
        }
        return m_exitCode;
    }

    bool Terminate(UINT exitCode) {
        std::lock_guard guard(m_lock);
        // Once the status has been collected there is no process left to signal; ESRCH lets
        // TerminateProcess report it like any other ended process.
        if (m_reaped) {
            errno = ESRCH;
            return false;
        }
        // The first code wins: Terminate(5) followed by Terminate(7) reports 5. It is stored
        // before the signal goes out and under the lock, so ExitCode cannot see the kill without
        // the code.
        if (!m_terminated) m_terminateCode = exitCode;
        m_terminated = true;
        return syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) == 0;
    }

private:
    // Set by the constructor, constant after.
    const pid_t m_pid;
    const int m_pidfd;
    const HANDLE m_idle;
    // Every field from here on is guarded by m_lock.
    std::mutex m_lock;
    bool m_reaped = false;
    bool m_terminated = false;
    // Has a meaning only while m_terminated is set.
    UINT m_terminateCode = 0;
    DWORD m_exitCode = STILL_ACTIVE;
};

// Children started by this process, by the thread id given for their first thread.
struct ChildTable {
    // Guards the map only; each ChildState has a lock of its own.
    std::mutex lock;
    // Weak, so that the table does not keep a child's state alive after its process and thread
    // handles are closed.
    std::map<DWORD, std::weak_ptr<ChildState>> byThreadId;  // guarded by `lock`
};

ChildTable& Children() {
    // Allocated once and never destroyed, so it stays usable while the program's static objects
    // are being torn down.
    static auto* table = new ChildTable;
    return *table;
}

// The input-idle event name handed down by our parent, taken out of the environment before
// any thread starts, so that our own children do not see it.
std::string& InheritedIdleEventName() {
    // A local static is built on first use, so the initialiser below can fill it whatever the
    // order of static construction.
    static std::string name;
    return name;
}

// The value is of no interest; the initialiser exists to run its lambda during static
// initialisation.
const bool g_inputIdleTaken = [] {
    if (const char* name = std::getenv(kInputIdleVariable)) {
        // Copied before unsetenv, after which the pointer from getenv must no longer be used.
        InheritedIdleEventName() = name;
        unsetenv(kInputIdleVariable);
    }
    return true;
}();

// Set by the first SignalInputIdle call and never cleared, so the event is signalled at most once
// per process.
std::atomic<bool> g_inputIdleSignalled{false};

// A read-only view of another process's frame arena.
struct ArenaView {
    const unsigned char* base = nullptr;
    size_t size = 0;
    // Unmaps when the last holder lets go, which may be a reader that outlives the ProcessObject.
    ~ArenaView() {
        if (base != nullptr) munmap(const_cast<unsigned char*>(base), size);
    }
};

// A handle's view of one process: the descriptor to wait on, the access rights granted when it was
// opened, and the child state if there is one. Two handles to the same process are separate
// objects and may carry different rights.
class ProcessObject : public WaitableObject {
public:
    ProcessObject(pid_t pid, DWORD access, int pidfd, std::shared_ptr<ChildState> child = nullptr)
        : WaitableObject(pidfd), m_pid(pid), m_access(access), m_child(std::move(child)) {}
    pid_t Pid() const { return m_pid; }
    // Null unless CreateProcessVector started the process.
    const std::shared_ptr<ChildState>& Child() const { return m_child; }
    // One matching bit is enough; callers pass alternatives, such as full or limited query rights,
    // not a set that must be complete.
    bool Allows(DWORD rights) const { return (m_access & rights) != 0; }

    bool IsSignalledLocked() const override {
        // A process descriptor becomes readable when its process ends. The zero timeout makes this
        // a look, not a wait.
        pollfd fd{Fd(), POLLIN, 0};
        return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
    }
    // An ended process stays signalled, so acquiring it consumes nothing and every waiter gets
    // through.
    bool AcquireLocked() override { return IsSignalledLocked(); }

    // The process's arena, mapped on first use.
    std::shared_ptr<ArenaView> Arena() {
        // Held across the mapping, so two threads on one handle do not map the arena twice.
        // Failures are not remembered; a later call tries again, for example once the process has
        // made its arena.
        std::lock_guard guard(m_lock);
        if (m_arena) return m_arena;
        const auto dir = LiveProcessDir(m_pid);
        if (dir.empty()) return nullptr;
        // O_NOFOLLOW makes the open fail if the arena file itself is a symbolic link.
        const int fd = open((dir / "arena").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return nullptr;
        struct stat st {};
        void* base = MAP_FAILED;
        // mmap rejects a zero length, so an empty file counts as no arena. In each of these
        // failures base stays MAP_FAILED.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor.
        close(fd);
        if (base == MAP_FAILED) return nullptr;
        auto view = std::make_shared<ArenaView>();
        view->base = static_cast<const unsigned char*>(base);
        view->size = static_cast<size_t>(st.st_size);
        m_arena = view;
        return view;
    }

private:
    // Set by the constructor, constant after.
    const pid_t m_pid;
    const DWORD m_access;
    const std::shared_ptr<ChildState> m_child;
    std::mutex m_lock;
    std::shared_ptr<ArenaView> m_arena;  // guarded by m_lock; a view handed out stays mapped while held
};

// The process behind a handle (the pseudo handle included) that allows one of `rights`.
bool ResolveProcess(HANDLE process, DWORD rights, pid_t& pid, std::shared_ptr<ProcessObject>& object) {
    // The pseudo handle skips the rights check and leaves `object` null. Callers must test for
    // that before using it; a real handle to this process, as OpenProcess can give, does set it.
    if (process == kCurrentProcess) {
        pid = CurrentProcessId();
        return true;
    }
    object = LookupHandleAs<ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!object->Allows(rights)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    pid = object->Pid();
    return true;
}

// Reads the program's path from the kernel's link for the process; empty when the link cannot be
// read or the path does not fit.
std::string ProgramPath(pid_t pid) {
    std::string path(4096, '\0');
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), path.data(), path.size());
    // readlink cuts a long path without an error, so a completely filled buffer is treated as a
    // failure.
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    // Linux adds this suffix to the link when the program file was removed or replaced while
    // running; callers want the plain path.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// Copies as much as fits, always with a terminator, and returns the count without it. "abcdef"
// into a buffer of 4 gives "abc" and 3; the cut sets no error.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.c_str(), n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// The program path of a process handle for the module queries, or empty (last error set).
std::string ModulePath(HANDLE process, HMODULE module, bool baseOnly) {
    pid_t pid = 0;
    std::shared_ptr<ProcessObject> object;
    if (!ResolveProcess(process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, pid, object))
        return {};
    // A null module means the program itself, as does the one handle EnumProcessModules gives out.
    if (module != nullptr && module != kProgramModule) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    std::string path = ProgramPath(pid);
    if (path.empty()) {
        SetLastError(ERROR_PARTIAL_COPY);
        return {};
    }
    // "/usr/bin/app" has its last slash at 8, so the name starts at 9. Without a slash, npos + 1
    // wraps to 0 and keeps the whole string.
    if (baseOnly) path = path.substr(path.rfind('/') + 1);
    return path;
}

}  // namespace
}  // namespace platform

// Opens one of the user's own running processes. The requested rights are recorded as given and
// checked at each later use; the inherit flag is ignored.
HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    const auto pid = static_cast<pid_t>(processId);
    // Zero and negative values name process groups in kill, so they must not reach it. An id above
    // the range of pid_t turns negative and ends here as well.
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Signal 0 only tests for existence. Other errors, such as EPERM for another user's process,
    // go on to the owner check, which gives the fitting error.
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat st {};
    const std::string procDir = "/proc/" + std::to_string(pid);
    if (stat(procDir.c_str(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (st.st_uid != getuid()) {  // only the user's own processes
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const int pidfd = platform::OpenPidFd(pid);
    if (pidfd < 0) {
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : platform::Win32ErrorFromErrno(errno));
        return nullptr;
    }
    // No ChildState is attached, even if the process happens to be our child, so
    // GetExitCodeProcess and WaitForInputIdle refuse this handle.
    return platform::InsertHandle(std::make_shared<platform::ProcessObject>(pid, desiredAccess, pidfd));
}

HANDLE GetCurrentProcess() { return platform::kCurrentProcess; }

DWORD GetProcessId(HANDLE process) {
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    // With every bit set in the mask, any right at all will do; a handle opened with no rights is
    // refused.
    if (!platform::ResolveProcess(process, ~DWORD{0}, pid, object)) return 0;
    return static_cast<DWORD>(pid);
}

// Copies from a process's frame arena. `baseAddress` is an offset into that arena, not a pointer,
// and the read is all or nothing: on failure the count stays 0.
BOOL ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    if (!platform::ResolveProcess(process, PROCESS_VM_READ, pid, object)) return FALSE;
    if (buffer == nullptr && size > 0) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const auto offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(baseAddress));
    const void* source = nullptr;
    std::shared_ptr<platform::ArenaView> arena;
    // Compared by pid so that both the pseudo handle and a real handle to this process take this
    // branch; the next one relies on it, because `object` is null for the pseudo handle.
    if (pid == platform::CurrentProcessId()) {
        source = platform::FrameArena::Own().AddressOf(offset, size);
    } else if ((arena = object->Arena()) && platform::ArenaRangeValid(offset, size, arena->size)) {
        // The local `arena` pointer keeps the mapping alive until the copy below is done.
        source = arena->base + offset;
    }
    if (source == nullptr) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    std::memcpy(buffer, source, size);
    if (bytesRead != nullptr) *bytesRead = size;
    return TRUE;
}

// Makes a handle in this process for an object held here or in another process. The access and
// inherit arguments are ignored.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD, BOOL, DWORD options) {
    pid_t sourcePid = 0;
    pid_t targetPid = 0;
    std::shared_ptr<platform::ProcessObject> sourceObject;
    std::shared_ptr<platform::ProcessObject> targetObject;
    if (!platform::ResolveProcess(sourceProcess, PROCESS_DUP_HANDLE, sourcePid, sourceObject) ||
        !platform::ResolveProcess(targetProcess, PROCESS_DUP_HANDLE, targetPid, targetObject))
        return FALSE;
    // A handle can only be added to our own table.
    if (targetPid != platform::CurrentProcessId()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::shared_ptr<platform::KernelObject> object;
    if (sourcePid == platform::CurrentProcessId()) {
        object = platform::LookupHandle(sourceHandle);
        if (!object) return FALSE;
    } else {
        if ((options & DUPLICATE_CLOSE_SOURCE) != 0) {  // we cannot close another process's handle
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        // A handle value means nothing outside its own process, so the source's exported name for
        // it is looked up and the object opened again by that name. The prefix tells which kind to
        // open; handles with any other name cannot be duplicated.
        const std::string name = platform::ExportedHandleName(sourcePid, sourceHandle);
        if (name.rfind("evt.", 0) == 0) {
            object = platform::SharedEventObject::Open(name);
        } else if (name.rfind("map.", 0) == 0) {
            object = platform::OpenSharedMapping(name, true);
        } else if (name.rfind("mtx.", 0) == 0) {
            object = platform::SharedMutexObject::Open(name);
        } else {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);  // the object went away with its last handle
            return FALSE;
        }
    }
    if (targetHandle == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *targetHandle = platform::InsertHandle(std::move(object));
    // Closed last, once the new handle holds the object. Every failure above returns earlier and
    // leaves the source handle open.
    if (sourcePid == platform::CurrentProcessId() && (options & DUPLICATE_CLOSE_SOURCE) != 0)
        CloseHandle(sourceHandle);
    return TRUE;
}

// Reports one module, the program itself, for any process that can be queried.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed) {
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    if (!platform::ResolveProcess(process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, pid,
                                  object))
        return FALSE;
    if (needed == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // The path is not used; an empty one means that the process can no longer be examined.
    if (platform::ProgramPath(pid).empty()) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    *needed = sizeof(HMODULE);
    // A buffer that is too small is left untouched and the call still succeeds; the caller sees
    // the size it needs in `needed`.
    if (modules != nullptr && cb >= sizeof(HMODULE)) modules[0] = platform::kProgramModule;
    return TRUE;
}

// Converted before the copy, so `size` and the result count wide characters. An empty path means
// that ModulePath has already set the error.
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, true);
    return path.empty() ? 0 : platform::CopyOut(platform::Utf8ToWide(path), baseName, size);
}

// Here `size` and the result count bytes of the path as the system gives it.
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, true);
    return path.empty() ? 0 : platform::CopyOut(path, baseName, size);
}

// Gives the full path with its folders, where GetModuleBaseNameW gives the last part.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, false);
    return path.empty() ? 0 : platform::CopyOut(platform::Utf8ToWide(path), fileName, size);
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, false);
    return path.empty() ? 0 : platform::CopyOut(path, fileName, size);
}

namespace platform {

void SignalInputIdle() {
    // The cheap load serves the many calls after the first; the exchange lets a single thread
    // through when several arrive together.
    if (g_inputIdleSignalled.load(std::memory_order_relaxed) || g_inputIdleSignalled.exchange(true)) return;
    const std::string& name = InheritedIdleEventName();
    // No name was handed down, so nobody is waiting for this process to go idle.
    if (name.empty()) return;
    // Opening the event may change the last error, which the caller of a message wait should not
    // notice, so it is put back at the end.
    const DWORD error = GetLastError();
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
        SetEvent(event);
        CloseHandle(event);
    }
    SetLastError(error);
}

DWORD ChildProcessOfThreadId(DWORD threadId) {
    auto& table = Children();
    std::lock_guard guard(table.lock);
    auto it = table.byThreadId.find(threadId);
    if (it == table.byThreadId.end()) return 0;
    // The entry may outlive the child's state, which goes with its last handle. Such an entry is
    // dropped and the id counts as unknown, giving 0.
    auto child = it->second.lock();
    if (!child) {
        table.byThreadId.erase(it);
        return 0;
    }
    return static_cast<DWORD>(child->Pid());
}

}  // namespace platform

// Starts `program` with exactly these arguments, without a shell; argv[0] is added here and must
// not be part of `arguments`. On success the caller owns both handles in `information`.
BOOL CreateProcessVector(const std::string& program, const std::vector<std::string>& arguments,
                         LPCSTR currentDirectory, LPPROCESS_INFORMATION information) {
    namespace fs = std::filesystem;
    if (information == nullptr || program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *information = PROCESS_INFORMATION{};
    std::error_code error;
    // The program is named from the caller's folder, before the child changes its own.
    const fs::path path = fs::absolute(program, error);
    struct stat st {};
    // Checked up front so that a missing, irregular or non-executable file gives a clear error
    // before anything is created.
    if (error || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (currentDirectory != nullptr && (stat(currentDirectory, &st) != 0 || !S_ISDIR(st.st_mode))) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    static std::atomic<unsigned> counter{0};
    // The pid and a running number keep the names apart, as in "inputidle.1234.0" and then
    // "inputidle.1234.1".
    const std::string idleName = "inputidle." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    // Manual reset, so once the child has gone idle every later WaitForInputIdle succeeds at once.
    HANDLE idleEvent = CreateEventA(nullptr, TRUE, FALSE, idleName.c_str());
    if (idleEvent == nullptr) return FALSE;

    std::vector<std::string> environment;
    // Copies our environment without any earlier entry for this variable. The test for '=' keeps
    // variables whose names merely begin the same way.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, platform::kInputIdleVariable, std::strlen(platform::kInputIdleVariable)) != 0 ||
            (*entry)[std::strlen(platform::kInputIdleVariable)] != '=')
            environment.emplace_back(*entry);
    environment.push_back(std::string(platform::kInputIdleVariable) + "=" + idleName);
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings. The same holds for the arguments below.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{path.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Everything above stderr is closed, so the child gets none of our files or sockets; it reads
    // nothing on stdin and shares our stdout and stderr.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (currentDirectory != nullptr) posix_spawn_file_actions_addchdir_np(&actions, currentDirectory);
    // Blocked and ignored signals would otherwise pass through exec. The child starts with nothing
    // blocked and default actions, so that the SIGTERM of RequestProcessEnd can reach it.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        CloseHandle(idleEvent);
        platform::SetLastErrorFromErrno(spawned);
        return FALSE;
    }
    const int pidfd = platform::OpenPidFd(pid);
    // The process handle, the thread handle and the ChildState each get their own descriptor,
    // because they can go away in any order.
    const int threadFd = pidfd >= 0 ? fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1;
    const int stateFd = pidfd >= 0 ? fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1;
    if (pidfd < 0 || threadFd < 0 || stateFd < 0) {
        // Saved first, as the clean-up calls below may overwrite errno.
        const int err = errno;
        // Without descriptors the caller could not control the child, so it is killed and
        // collected here instead of running on unseen.
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        for (const int fd : {pidfd, threadFd, stateFd})
            if (fd >= 0) close(fd);
        CloseHandle(idleEvent);
        platform::SetLastErrorFromErrno(err);
        return FALSE;
    }
    // From here on the ChildState owns stateFd and idleEvent.
    auto child = std::make_shared<platform::ChildState>(pid, stateFd, idleEvent);
    const DWORD threadId = platform::NewThreadId();
    {
        auto& table = platform::Children();
        std::lock_guard guard(table.lock);
        // Entries of children whose handles are all closed are cleared at each start, so the table
        // does not grow without end.
        std::erase_if(table.byThreadId, [](const auto& entry) { return entry.second.expired(); });
        table.byThreadId[threadId] = child;
    }
    information->hProcess =
        platform::InsertHandle(std::make_shared<platform::ProcessObject>(pid, PROCESS_ALL_ACCESS, pidfd, child));
    // The thread handle is a second handle on the process that allows waiting but neither
    // terminating nor querying it; a wait on it ends when the process ends.
    information->hThread =
        platform::InsertHandle(std::make_shared<platform::ProcessObject>(pid, SYNCHRONIZE, threadFd, child));
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = threadId;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    if (!platform::ResolveProcess(process, PROCESS_TERMINATE, pid, object)) return FALSE;
    bool done;
    // A child goes through its ChildState so that the exit code is remembered for
    // GetExitCodeProcess.
    if (object && object->Child()) {
        done = object->Child()->Terminate(exitCode);
    } else if (object) {
        // For a process that is not our child there is nowhere to keep exitCode, so it is dropped.
        done = syscall(SYS_pidfd_send_signal, object->Fd(), SIGKILL, nullptr, 0) == 0;
    } else {
        SetLastError(ERROR_ACCESS_DENIED);  // not this process
        return FALSE;
    }
    if (!done) {
        // A process that has already ended is reported as access denied.
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : platform::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// Asks the process to end with SIGTERM, which it may handle or ignore. TRUE means that the signal
// was sent, not that the process is gone. A child that dies of it reports 128 + 15 = 143.
BOOL RequestProcessEnd(HANDLE process) {
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    if (!platform::ResolveProcess(process, PROCESS_TERMINATE, pid, object)) return FALSE;
    if (!object) {
        SetLastError(ERROR_ACCESS_DENIED);  // not this process
        return FALSE;
    }
    if (syscall(SYS_pidfd_send_signal, object->Fd(), SIGTERM, nullptr, 0) != 0) {
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : platform::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    if (!platform::ResolveProcess(process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, pid, object))
        return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The pseudo handle means this process, which is plainly still running.
    if (!object) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    // Linux hands an exit status to the parent alone, so a process from OpenProcess has none to
    // give.
    if (!object->Child()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    *exitCode = object->Child()->ExitCode();
    return TRUE;
}

// Waits until a child first waits for messages. Returns 0 when it has, WAIT_TIMEOUT when time runs
// out, and WAIT_FAILED when it ended before that or cannot be waited on.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds) {
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    if (!platform::ResolveProcess(process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, pid, object))
        return WAIT_FAILED;
    if (!object || !object->Child()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    // The idle event first: a child that went idle and then ended still counts as idle.
    const HANDLE handles[] = {object->Child()->IdleEvent(), process};
    // `object` holds the ChildState, and with it the idle event, for the whole wait, even if
    // another thread closes the process handle meanwhile.
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, milliseconds);
    if (result == WAIT_OBJECT_0) return 0;
    if (result == WAIT_TIMEOUT) return WAIT_TIMEOUT;
    // The child ended without ever going idle. If the wait itself failed, its own error is left in
    // place.
    if (result == WAIT_OBJECT_0 + 1) SetLastError(ERROR_PROCESS_ABORTED);
    return WAIT_FAILED;
}
