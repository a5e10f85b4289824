// A program of ours started in a process of its own, its output (standard output and
// error together) read by the test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pipeline_testing {

struct Program {
    Program(const char* path, std::vector<std::string> arguments) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(path)};
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path, argv.data());
            _exit(127);
        }
        close(out[1]);
        fd = out[0];
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(fd);
    }
    // Reads the output until it holds `words` or ends.
    bool WaitFor(const std::string& words) {
        char buffer[512];
        while (output.find(words) == std::string::npos) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) return false;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    int Status() {
        WaitFor("\x01");  // to the end of the output
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    pid_t pid = -1;
    int fd = -1;
    std::string output;
};

}  // namespace pipeline_testing
