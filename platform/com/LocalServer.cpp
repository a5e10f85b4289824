#include "platform/com/LocalServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/com/Activation.h"
#include "platform/com/GuidText.h"
#include "platform/com/RemoteObjects.h"
#include "platform/com/WireReader.h"
#include "platform/com/WireWriter.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Time.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/UserInternal.h"

extern char** environ;

namespace platform {
namespace {

std::atomic<DWORD> g_startTimeout{30000};

std::filesystem::path ClassDir() {
    const auto runtime = RuntimeDir();
    if (runtime.empty()) return {};
    const auto dir = runtime / "classes";
    return CreateDirectories(dir, 0700) ? dir : std::filesystem::path{};
}

std::string ClassName(REFCLSID clsid) { return WideToUtf8(GuidString(clsid)); }

// The process id in the class's entry, or 0.
DWORD ReadEntry(const std::filesystem::path& dir, REFCLSID clsid) {
    std::ifstream file(dir / ClassName(clsid));
    unsigned long pid = 0;
    if (!(file >> pid) || pid == 0 || pid > 0x7fffffff) return 0;
    return static_cast<DWORD>(pid);
}

// The class's entry when its process lives; a stale entry is removed on the way.
DWORD LiveEntry(const std::filesystem::path& dir, REFCLSID clsid) {
    const DWORD pid = ReadEntry(dir, clsid);
    if (pid == 0) return 0;
    if (!LiveProcessDir(static_cast<pid_t>(pid)).empty()) return pid;
    if (ReadEntry(dir, clsid) == pid) {
        std::error_code error;
        std::filesystem::remove(dir / ClassName(clsid), error);
    }
    return 0;
}

void RemoveEntryOf(const std::filesystem::path& dir, REFCLSID clsid, DWORD pid) {
    if (ReadEntry(dir, clsid) != pid) return;
    std::error_code error;
    std::filesystem::remove(dir / ClassName(clsid), error);
}

// The program of a LocalServer32 value: an absolute path, quoted or not; nothing may
// follow a quoted path but blanks (arguments are not taken from the registry).
std::string ProgramPath(const std::wstring& value) {
    std::wstring text = value;
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    size_t start = 0;
    while (start < text.size() && iswspace(text[start])) ++start;
    text = text.substr(start);
    if (!text.empty() && text.front() == L'"') {
        const size_t close = text.find(L'"', 1);
        if (close == std::wstring::npos) return {};
        for (size_t i = close + 1; i < text.size(); ++i)
            if (!iswspace(text[i])) return {};
        text = text.substr(1, close - 1);
    }
    const std::string path = WideToUtf8(text);
    if (path.empty() || path.front() != '/') return {};
    return path;
}

// A started server program; a thread reaps it and records that it ended.
struct Child {
    pid_t pid = 0;
    std::atomic<bool> ended{false};
};

std::shared_ptr<Child> Start(const std::string& path) {
    auto child = std::make_shared<Child>();
    std::string program = path;
    std::string embedding = "-Embedding";
    char* argv[] = {program.data(), embedding.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The server gets the standard streams and none of the client's other descriptors.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int failed = posix_spawn(&child->pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return nullptr;
    std::thread([child] {
        int status = 0;
        while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
        }
        child->ended = true;
    }).detach();
    return child;
}

// The class's start lock, taken while the caller keeps serving messages.
class StartLock {
public:
    // The lock file goes with the lock (and the folder with its last entry): a process that
    // opened the file before it was removed holds a lock no one else asks for, so the lock
    // counts only while the file's name still leads to the file locked.
    bool Take(const std::filesystem::path& dir, REFCLSID clsid, ULONGLONG deadline) {
        m_dir = dir;
        m_path = dir / (ClassName(clsid) + ".lock");
        for (;;) {
            m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (m_fd < 0) {
                // Another process removed the folder as it emptied it.
                if (errno != ENOENT || !CreateDirectories(dir, 0700) || GetTickCount64() >= deadline) return false;
                continue;
            }
            if (!LockWhole(deadline)) return false;
            struct stat held {};
            struct stat named {};
            if (fstat(m_fd, &held) == 0 && stat(m_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return true;
            close(m_fd);
            m_fd = -1;
            if (GetTickCount64() >= deadline) return false;
        }
    }
    ~StartLock() {
        if (m_fd < 0) return;
        unlink(m_path.c_str());
        close(m_fd);  // closing lets go of the flock
        rmdir(m_dir.c_str());  // only when nothing else is in it
    }
    // Waits up to `ms`, serving messages sent to the calling thread.
    static void Pause(DWORD ms) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        CurrentQueue().WaitForFd(fds[0], ms);
        close(fds[0]);
        close(fds[1]);
    }

private:
    bool LockWhole(ULONGLONG deadline) {
        for (;;) {
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
            if ((errno != EWOULDBLOCK && errno != EINTR) || GetTickCount64() >= deadline) {
                close(m_fd);
                m_fd = -1;
                return false;
            }
            Pause(20);
        }
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_path;
    int m_fd = -1;
};

// Waits until a live server has published the class, the child ended or the deadline passed.
DWORD AwaitServer(const std::filesystem::path& dir, REFCLSID clsid, const Child& child, ULONGLONG deadline) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    DWORD pid = 0;
    for (;;) {
        pid = LiveEntry(dir, clsid);
        if (pid != 0 || child.ended || GetTickCount64() >= deadline) break;
        const ULONGLONG left = deadline - GetTickCount64();
        const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(left, 50));
        if (watch >= 0) {
            if (CurrentQueue().WaitForFd(watch, wait)) {
                char events[4096];
                while (read(watch, events, sizeof events) > 0) {
                }
            }
        } else {
            StartLock::Pause(wait);
        }
    }
    if (watch >= 0) close(watch);
    // A child that published and ended at once is no server.
    if (pid != 0 && LiveProcessDir(static_cast<pid_t>(pid)).empty()) pid = 0;
    return pid;
}

HRESULT AskClassObject(DWORD pid, REFCLSID clsid, REFIID riid, void** object) {
    WireWriter out;
    out.U32(kRemoteMagic);
    out.U32(kOpGetClassObject);
    out.Guid(clsid);
    std::vector<BYTE> reply;
    const DWORD error = ExchangeBytes(pid, out.Bytes(), reply, INFINITE);
    if (error != ERROR_SUCCESS) return RemoteFailure(error);
    WireReader in(reply);
    HRESULT hr = in.I32();
    ReadErrorInfo(in);
    if (!in.Ok()) return RPC_E_INVALID_DATA;
    if (FAILED(hr)) return hr;
    IUnknown* made = nullptr;
    hr = ReadObject(in, pid, riid, &made);
    if (SUCCEEDED(hr) && !made) hr = E_UNEXPECTED;
    *object = made;
    return hr;
}

}  // namespace

HRESULT PublishClassEntry(REFCLSID clsid) {
    if (!StartMessageServer()) return E_FAIL;
    const auto name = ClassName(clsid);
    // A few rounds: the folder goes when another server removes the last entry in it.
    for (int round = 0; round < 3; ++round) {
        const auto dir = ClassDir();
        if (dir.empty()) return E_FAIL;
        const auto temporary = dir / (name + "." + std::to_string(getpid()) + ".new");
        {
            std::ofstream file(temporary, std::ios::trunc);
            if (!file.is_open()) continue;
            file << getpid() << "\n";
            if (!file.flush()) return E_FAIL;
        }
        std::error_code error;
        std::filesystem::rename(temporary, dir / name, error);
        if (!error) return S_OK;
        std::filesystem::remove(temporary, error);
    }
    return E_FAIL;
}

void RemoveClassEntry(REFCLSID clsid) {
    const auto dir = ClassDir();
    if (dir.empty()) return;
    RemoveEntryOf(dir, clsid, static_cast<DWORD>(getpid()));
    rmdir(dir.c_str());  // the last server leaves no folder behind; one with entries stays
}

HRESULT LocalServerClassObject(REFCLSID clsid, const std::wstring& localServer, REFIID riid, void** object) {
    *object = nullptr;
    const std::string program = ProgramPath(localServer);
    if (program.empty() || access(program.c_str(), X_OK) != 0) return CO_E_SERVER_EXEC_FAILURE;
    const auto dir = ClassDir();
    if (dir.empty()) return CO_E_SERVER_EXEC_FAILURE;
    const ULONGLONG deadline = GetTickCount64() + LocalServerStartTimeout();
    // A few rounds: a server that is stopping is passed by and a new one started.
    for (int round = 0; round < 3; ++round) {
        DWORD pid = LiveEntry(dir, clsid);
        if (pid == 0) {
            StartLock lock;
            if (!lock.Take(dir, clsid, deadline)) return CO_E_SERVER_EXEC_FAILURE;
            pid = LiveEntry(dir, clsid);  // another client may have started it meanwhile
            if (pid == 0) {
                auto child = Start(program);
                if (!child) return CO_E_SERVER_EXEC_FAILURE;
                pid = AwaitServer(dir, clsid, *child, deadline);
                if (pid == 0) {
                    // A program that did not publish in time is of no use: it is ended.
                    if (!child->ended) kill(child->pid, SIGTERM);
                    return CO_E_SERVER_EXEC_FAILURE;
                }
            }
        }
        const HRESULT hr = AskClassObject(pid, clsid, riid, object);
        if (hr != CO_E_SERVER_STOPPING && hr != RPC_S_SERVER_UNAVAILABLE && hr != RPC_E_SERVER_DIED) return hr;
        RemoveEntryOf(dir, clsid, pid);
        if (GetTickCount64() >= deadline) break;
    }
    return CO_E_SERVER_EXEC_FAILURE;
}

void SetLocalServerStartTimeout(DWORD milliseconds) { g_startTimeout = milliseconds; }
DWORD LocalServerStartTimeout() { return g_startTimeout.load(); }

}  // namespace platform
