// An Xvfb server for tests of the X11 display, stopped with the object. The server picks
// a free display number itself and tells it through a pipe once it accepts connections,
// so tests running at the same time never share or race for a number.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

extern char** environ;

namespace testing_support {

class XvfbServer {
public:
    // A screen of `geometry` (width x height x depth).
    explicit XvfbServer(const char* geometry = "320x240x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // The server's end, at a number that is neither end of the pipe (dup2 clears close-on-exec).
        const int serverFd = std::max(fds[0], fds[1]) + 1;
        const std::string fdText = std::to_string(serverFd);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], serverFd);
        std::string program = "Xvfb";
        char* argv[] = {program.data(),
                        const_cast<char*>("-displayfd"),
                        const_cast<char*>(fdText.c_str()),
                        const_cast<char*>("-screen"),
                        const_cast<char*>("0"),
                        const_cast<char*>(geometry),
                        const_cast<char*>("-br"),
                        const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),
                        nullptr};
        pid_t pid = 0;
        const bool spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (!spawned) {
            close(fds[0]);
            return;
        }
        m_pid = pid;
        // The display number and a newline, once the server is ready (generous: a loaded machine).
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;  // the server ended
            number.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) m_name = ":" + number.substr(0, number.find('\n'));
    }
    ~XvfbServer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", empty when no server started.
    const std::string& Name() const { return m_name; }

    static bool Installed() {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
            if (std::filesystem::exists(std::string(dir) + "/Xvfb")) return true;
        return false;
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

}  // namespace testing_support
