// An Xvfb server on a display number nobody uses, stopped with the object; for tests of
// the X11 backends. Tests skip themselves where Xvfb is not installed.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace testing_support {

class Xvfb {
public:
    explicit Xvfb(const char* screen = "320x240x24", int firstNumber = 160) {
        for (int number = firstNumber; number < firstNumber + 80 && m_pid <= 0; ++number) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
                std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
                continue;
            const std::string name = ":" + std::to_string(number);
            std::string program = "Xvfb";
            char* argv[] = {program.data(), const_cast<char*>(name.c_str()), const_cast<char*>("-screen"),
                            const_cast<char*>("0"), const_cast<char*>(screen), const_cast<char*>("-br"),
                            const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
            pid_t pid = 0;
            if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv, environ) != 0) return;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!std::filesystem::exists(socket)) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                continue;
            }
            m_pid = pid;
            m_name = name;
        }
    }
    ~Xvfb() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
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
