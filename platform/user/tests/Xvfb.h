// An Xvfb server for the X11 tests, on a display number the server picks itself (so
// that tests running side by side never share one), stopped with the object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

class Xvfb {
public:
    // `extra`: more arguments for the server (such as "-extension", "MIT-SHM").
    explicit Xvfb(const char* screen = "320x240x24", const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // The server writes its display number to this descriptor once it listens.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::string program = "Xvfb";
        std::vector<std::string> args = {program, "-displayfd", "3", "-screen", "0", screen, "-br", "-nolisten", "tcp"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            return;
        }
        m_pid = pid;
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fds[0], POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') {
                m_name = ":" + number;
                break;
            }
            number.push_back(c);
        }
        close(fds[0]);
    }
    ~Xvfb() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Empty when the server did not start.
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

inline bool HaveXvfb() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::string(dir) + "/Xvfb")) return true;
    return false;
}

}  // namespace testing_support
