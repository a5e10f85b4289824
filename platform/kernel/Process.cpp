#include "platform/kernel/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/kernel/FileMapping.h"
#include "platform/kernel/FrameArena.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/ProcessId.h"
#include "platform/kernel/SharedEvent.h"
#include "platform/kernel/SharedMutex.h"
#include "platform/kernel/Text.h"

namespace platform {
namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HMODULE kProgramModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x00400000));

int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// A read-only view of another process's frame arena.
struct ArenaView {
    const unsigned char* base = nullptr;
    size_t size = 0;
    ~ArenaView() {
        if (base != nullptr) munmap(const_cast<unsigned char*>(base), size);
    }
};

class ProcessObject : public WaitableObject {
public:
    ProcessObject(pid_t pid, DWORD access, int pidfd) : WaitableObject(pidfd), m_pid(pid), m_access(access) {}
    pid_t Pid() const { return m_pid; }
    bool Allows(DWORD rights) const { return (m_access & rights) != 0; }

    bool IsSignalledLocked() const override {
        pollfd fd{Fd(), POLLIN, 0};
        return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
    }
    bool AcquireLocked() override { return IsSignalledLocked(); }

    // The process's arena, mapped on first use.
    std::shared_ptr<ArenaView> Arena() {
        std::lock_guard guard(m_lock);
        if (m_arena) return m_arena;
        const auto dir = LiveProcessDir(m_pid);
        if (dir.empty()) return nullptr;
        const int fd = open((dir / "arena").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return nullptr;
        struct stat st {};
        void* base = MAP_FAILED;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (base == MAP_FAILED) return nullptr;
        auto view = std::make_shared<ArenaView>();
        view->base = static_cast<const unsigned char*>(base);
        view->size = static_cast<size_t>(st.st_size);
        m_arena = view;
        return view;
    }

private:
    const pid_t m_pid;
    const DWORD m_access;
    std::mutex m_lock;
    std::shared_ptr<ArenaView> m_arena;
};

// The process behind a handle (the pseudo handle included) that allows one of `rights`.
bool ResolveProcess(HANDLE process, DWORD rights, pid_t& pid, std::shared_ptr<ProcessObject>& object) {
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

std::string ProgramPath(pid_t pid) {
    std::string path(4096, '\0');
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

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
    if (module != nullptr && module != kProgramModule) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    std::string path = ProgramPath(pid);
    if (path.empty()) {
        SetLastError(ERROR_PARTIAL_COPY);
        return {};
    }
    if (baseOnly) path = path.substr(path.rfind('/') + 1);
    return path;
}

}  // namespace
}  // namespace platform

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    const auto pid = static_cast<pid_t>(processId);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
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
    return platform::InsertHandle(std::make_shared<platform::ProcessObject>(pid, desiredAccess, pidfd));
}

HANDLE GetCurrentProcess() { return platform::kCurrentProcess; }

DWORD GetProcessId(HANDLE process) {
    pid_t pid = 0;
    std::shared_ptr<platform::ProcessObject> object;
    if (!platform::ResolveProcess(process, ~DWORD{0}, pid, object)) return 0;
    return static_cast<DWORD>(pid);
}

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
    if (pid == platform::CurrentProcessId()) {
        source = platform::FrameArena::Own().AddressOf(offset, size);
    } else if ((arena = object->Arena()) && platform::ArenaRangeValid(offset, size, arena->size)) {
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

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD, BOOL, DWORD options) {
    pid_t sourcePid = 0;
    pid_t targetPid = 0;
    std::shared_ptr<platform::ProcessObject> sourceObject;
    std::shared_ptr<platform::ProcessObject> targetObject;
    if (!platform::ResolveProcess(sourceProcess, PROCESS_DUP_HANDLE, sourcePid, sourceObject) ||
        !platform::ResolveProcess(targetProcess, PROCESS_DUP_HANDLE, targetPid, targetObject))
        return FALSE;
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
    if (sourcePid == platform::CurrentProcessId() && (options & DUPLICATE_CLOSE_SOURCE) != 0)
        CloseHandle(sourceHandle);
    return TRUE;
}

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
    if (platform::ProgramPath(pid).empty()) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    *needed = sizeof(HMODULE);
    if (modules != nullptr && cb >= sizeof(HMODULE)) modules[0] = platform::kProgramModule;
    return TRUE;
}

DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, true);
    return path.empty() ? 0 : platform::CopyOut(platform::Utf8ToWide(path), baseName, size);
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, true);
    return path.empty() ? 0 : platform::CopyOut(path, baseName, size);
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, false);
    return path.empty() ? 0 : platform::CopyOut(platform::Utf8ToWide(path), fileName, size);
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size) {
    const std::string path = platform::ModulePath(process, module, false);
    return path.empty() ? 0 : platform::CopyOut(path, fileName, size);
}
