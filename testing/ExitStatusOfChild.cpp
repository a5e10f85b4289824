/*
 * Forks, waits for the child and folds each abnormal end into -1.
 */
#include "testing/ExitStatusOfChild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testing_support {

int ExitStatusOfChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) std::exit(body());
    int status = 0;
    pid_t waited;
    do {
        // A signal handled in the parent can interrupt the wait with EINTR; giving up then would
        // leave the child unreaped.
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace testing_support
