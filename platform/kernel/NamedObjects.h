// Objects that several processes of the user share, kept in the runtime folder
// (RuntimeDir(), mode 0700: nobody else can reach them).
//
// Names: an object's name ("Global\" or "Local\" in front is dropped: there is one
// per-user namespace) becomes the file "<kind>.<encoded name>", where every byte
// outside [A-Za-z0-9_-] is written as %XX; a name with '/' or a control character is
// refused with ERROR_INVALID_NAME, so no name can leave the folder.
//
// Lifetime: every process that holds an object keeps its file open with a shared
// flock. The last holder to let go (it gets the exclusive lock without waiting) removes
// the name. A process that dies releases its locks with its descriptors, so a file that
// nobody holds is stale: whoever finds it removes it and treats the name as free. A new
// file is filled under a temporary name and linked into place, so nobody sees it half made.
//
// Processes: a process that shares anything registers itself in "proc.<pid>/" with the
// file "lock", on which it holds an exclusive flock for its whole life. Its windows, its
// socket, its frame arena and the names of its shared handles live in that folder. A folder
// whose lock nobody holds belongs to a dead process and is removed by whoever notices.
//
// Sweeping: every process that registers sweeps the runtime folder once (SweepRuntimeDir):
// object files nobody holds go with their wake-up FIFOs, FIFOs that no object names and
// whose maker is gone go, so do the folders of dead processes, "dead.*" folders that a
// process died removing, and "tmp.*" entries of makers that are gone. A process that ends
// normally (exit, or a return from main) lets go of its objects as their last holder would
// and removes its own folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/WinTypes.h"

namespace platform {

// A text no other call (in any process) gets: pid, a counter and random bits.
std::string UniqueSuffix();

// "<kind>.<encoded name>", or nullopt with the last error set.
std::optional<std::string> SharedObjectFileName(const char* kind, LPCWSTR name);

// One process's hold on a shared object file.
class SharedFile {
public:
    // Called with the file whenever its name is removed (last holder, or stale file): removes
    // the files that go with it.
    using Companions = std::function<void(int fd)>;

    // Opens an existing object file; nullptr with ERROR_FILE_NOT_FOUND when there is none.
    static std::unique_ptr<SharedFile> Open(const std::string& fileName, Companions companions);
    // Opens it, or creates it with `size` zero bytes that `init` may fill before the name
    // appears. `existed` tells which happened.
    static std::unique_ptr<SharedFile> Create(const std::string& fileName, size_t size,
                                              const std::function<bool(int fd)>& init, Companions companions,
                                              bool& existed);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    int Fd() const { return m_fd; }
    size_t Size() const { return m_size; }
    // Maps the first `size` bytes for reading and writing, shared with every holder;
    // nullptr with the last error set when the file is shorter or the mapping fails.
    void* MapBlock(size_t size) const;
    const std::string& FileName() const { return m_fileName; }

private:
    SharedFile(int fd, size_t size, std::string fileName, Companions companions);
    int m_fd;
    size_t m_size;
    std::string m_fileName;
    Companions m_companions;
    pid_t m_pid;  // a forked child shares our lock and must not change it
    bool m_released = false;  // let go of at exit already

    friend void LeaveRuntimeDir();
    // Removes the name when this process is its last holder (on close, and at exit).
    void LetGo();
};

// This process's folder "proc.<pid>" in the runtime folder, registering the process on
// first use; empty when the runtime folder cannot be used, or after LeaveRuntimeDir.
std::filesystem::path OwnProcessDir();
// Removes what dead processes left in the runtime folder (see above).
void SweepRuntimeDir();
// How many entries this process's sweeps have removed so far.
std::size_t SweptEntryCount();
// What a normal exit does (registered with atexit on registration): lets go of this
// process's shared objects and removes its folder.
void LeaveRuntimeDir();
// The folder of another process when that process is registered and alive; a dead
// process's folder is removed on the way. Empty otherwise.
std::filesystem::path LiveProcessDir(pid_t pid);
// The ids of every registered live process, this one included when it is registered.
std::vector<pid_t> LiveProcesses();
// The ids of the process folders in the runtime folder, without checking that they live
// (for a caller that keeps a ProcessWatch on each).
std::vector<pid_t> RegisteredProcesses();

// Another registered process, watched through its "lock" file kept open: whether it still
// lives costs one flock and no path look-up, and a later process that gets the same id has
// another lock file, so it is never taken for this one.
class ProcessWatch {
public:
    // Null when `pid` is not a registered live process (a dead one's folder is removed).
    static std::unique_ptr<ProcessWatch> Open(pid_t pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    bool Alive() const;
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    ProcessWatch(int fd, std::filesystem::path dir) : m_fd(fd), m_dir(std::move(dir)) {}
    int m_fd;
    std::filesystem::path m_dir;
};

// Handles of shared objects are written down by name, so that another process can open the
// same object again (DuplicateHandle).
void ExportHandleName(HANDLE handle, const std::string& fileName);
void UnexportHandleName(HANDLE handle);
// The object file name behind a handle of another (live) process, or empty.
std::string ExportedHandleName(pid_t pid, HANDLE handle);
// Whether the live process `pid` holds a handle to the shared object `fileName` (for a
// reader that must check that a record's writer really is the mapping's holder).
bool ProcessHoldsSharedObject(pid_t pid, const std::string& fileName);

}  // namespace platform
