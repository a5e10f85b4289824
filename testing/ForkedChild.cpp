/*
 * Runs a body in a forked process and passes 64-bit values to and from it over two pipes. Kill and
 * Join both reap the child and set m_pid to -1, which tells the destructor that nothing is left to
 * kill.
 */
#include "testing/ForkedChild.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

ForkedChild::ForkedChild(const Body& body) {
    int toChild[2], fromChild[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(fromChild), 0);
    m_pid = fork();
    if (m_pid == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        _exit(body(toChild[0], fromChild[1]));
    }
    // If the parent kept its copy of fromChild[1], Read would block instead of returning all ones
    // once the child has ended.
    close(toChild[0]);
    close(fromChild[1]);
    m_out = toChild[1];
    m_in = fromChild[0];
}

ForkedChild::~ForkedChild() {
    close(m_out);
    close(m_in);
    if (m_pid > 0) Kill();
}

void ForkedChild::Kill() {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

int ForkedChild::Join() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t ForkedChild::ReadValue(int fd) {
    std::uint64_t value = 0;
    return read(fd, &value, sizeof value) == sizeof value ? value : ~std::uint64_t{0};
}

void ForkedChild::WriteValue(int fd, std::uint64_t value) {
    [[maybe_unused]] auto n = write(fd, &value, sizeof value);
}

}  // namespace testing_support
