/*
 * Runs a child process with its standard input, output and error on three pipes and collects what
 * it prints. RunTool finds the program, checks the pipes, spawns, then closes the child's ends in
 * the parent, polls until both outputs reach end of file, and reaps the child last. Setup problems
 * are reported as test failures, and the returned ToolRun then keeps its default status of -1. A
 * nonzero exit is not a failure here; the caller judges the status.
 */
#include "testing/Tool.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testing_support {
namespace {

// A name with a slash is returned unchecked, so a wrong one surfaces when the spawn fails.
// Otherwise the first executable match wins, empty PATH entries are skipped, and an empty result
// means not found.
std::filesystem::path FindInPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Owns both ends. -1 marks a closed end, so closing twice does nothing and the destructor releases
// whatever an early return left open.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps the original descriptors out of the child; the copies dup2 puts on
        // 0, 1 and 2 lose the flag and stay open.
        if (pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (fd[0] >= 0) close(fd[0]);
        fd[0] = -1;
    }
    void CloseWrite() {
        if (fd[1] >= 0) close(fd[1]);
        fd[1] = -1;
    }
};

}  // namespace

ToolRun RunTool(const std::vector<std::string>& argv, const std::filesystem::path& folder, const std::string& input) {
    ToolRun run;
    if (argv.empty()) {
        ADD_FAILURE() << "RunTool: no program";
        return run;
    }
    const std::filesystem::path program = FindInPath(argv[0]);
    if (program.empty()) {
        ADD_FAILURE() << "The program '" << argv[0]
                      << "' is not installed; scripts/setup installs every program the tests run";
        return run;
    }
    Pipe in, out, err;
    if (in.fd[0] < 0 || out.fd[0] < 0 || err.fd[0] < 0) {
        ADD_FAILURE() << "RunTool: no pipes";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The array must end in a null pointer; its other entries borrow the strings of the caller's
    // argv.
    args.push_back(nullptr);
    // A child that stops reading early must not kill the test: SIGPIPE is ignored here
    // and back to its default in the child.
    signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, hence the explicit reset.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end of the outputs, their reads would never see end of file.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
    // posix_spawn returns the error number itself.
    if (spawned != 0) {
        ADD_FAILURE() << "'" << argv[0] << "' does not start: " << std::strerror(spawned);
        return run;
    }
    // Feed the input and drain both outputs together, so that no pipe fills up.
    std::size_t fed = 0;
    // With nothing to feed, the child must see end of input at once.
    if (input.empty()) in.CloseWrite();
    std::array<char, 65536> chunk;
    // Ends when both outputs are closed, which may be later than the child's exit if a process it
    // started still holds them.
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        std::vector<pollfd> fds;
        if (out.fd[0] >= 0) fds.push_back({out.fd[0], POLLIN, 0});
        if (err.fd[0] >= 0) fds.push_back({err.fd[0], POLLIN, 0});
        if (in.fd[1] >= 0) fds.push_back({in.fd[1], POLLOUT, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in.fd[1]) {
                const ssize_t n = write(p.fd, input.data() + fed, input.size() - fed);
                if (n > 0) fed += static_cast<std::size_t>(n);
                // A child that has closed its input makes write fail with EPIPE; feeding stops,
                // reading goes on.
                if (n < 0 || fed == input.size()) in.CloseWrite();
                continue;
            }
            // A hang-up also lands here: remaining data is read first, then 0 closes this end.
            const ssize_t n = read(p.fd, chunk.data(), chunk.size());
            std::string& target = p.fd == out.fd[0] ? run.out : run.err;
            if (n > 0) {
                target.append(chunk.data(), static_cast<std::size_t>(n));
            } else if (p.fd == out.fd[0]) {
                out.CloseRead();
            } else {
                err.CloseRead();
            }
        }
    }
    in.CloseWrite();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 gives 3; death by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void WriteFile(const std::filesystem::path& file, const std::string& data) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
}

}  // namespace testing_support
