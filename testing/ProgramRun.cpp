/*
 * Spawns a program with its two outputs on pipes, collects both until they reach their end, and
 * then reaps the process for its exit status. When the pipes or the program cannot be started, the
 * result keeps status -1 and empty texts.
 */
#include "testing/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

ProgramRun ProgramRun::Of(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& stopOn) {
    ProgramRun run;
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies that dup2 makes as
    // descriptors 1 and 2 do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write ends still open, read would never report the end of a stream and the
    // loop below would not finish.
    close(out[1]);
    close(err[1]);
    // Both streams are read as they come, so that neither pipe fills and stops the program.
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open = spawned == 0 ? 2 : 0;
    bool stopped = false;
    while (open > 0) {
        // The search covers the whole output so far, so a `stopOn` split over two reads is still
        // found.
        if (!stopped && !stopOn.empty() && run.out.find(stopOn) != std::string::npos) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        if (poll(streams, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                // poll skips negative descriptors, so a finished stream drops out while the other
                // is read on.
                streams[i].fd = -1;
                --open;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    if (spawned != 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace testing_support
