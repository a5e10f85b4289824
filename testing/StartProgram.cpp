/*
 * Forks and executes a program whose arguments, environment and files are all prepared in the
 * parent. Building the strings before the fork keeps memory allocation out of the child, where a
 * lock held by another thread of the test would stay locked for good.
 */
#include "testing/StartProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

pid_t StartProgram(const std::vector<std::string>& argv, const std::filesystem::path& output,
                   const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& input) {
    if (argv.empty()) return -1;
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry(*variable);
        // Inherited entries that `environment` names are dropped here, so TMPDIR given as "" ends
        // up absent and given as "/x" appears just once.
        if (environment.find(entry.substr(0, entry.find('='))) == environment.end())
            variables.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (!value.empty()) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);

    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out =
        output.empty() ? -1 : open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const bool opened = in >= 0 && (output.empty() || out >= 0);
    const pid_t parent = getpid();
    const pid_t pid = opened ? fork() : -1;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the test ended before the line above
        dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execvpe(args[0], args.data(), envp.data());
        // Reached only when the exec fails: the caller still gets a process id, and a missing
        // program shows as exit status 127.
        _exit(127);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return pid;
}

}  // namespace testing_support
