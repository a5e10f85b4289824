// A forked child process for tests of what crosses processes: it runs a body and ends with
// the body's result, talking to the test over two pipes (the child's ends are passed to the
// body as `in` and `out`). The body opens its own handles: a child never uses its parent's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace testing_support {

class ForkedChild {
public:
    using Body = std::function<int(int in, int out)>;
    explicit ForkedChild(const Body& body);
    ~ForkedChild();  // kills the child if it still runs
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // One value from the child; all ones when the child ended first.
    std::uint64_t Read() { return ReadValue(m_in); }
    void Write(std::uint64_t value) { WriteValue(m_out, value); }
    void Kill();
    // The exit code, -1 when the child did not exit normally.
    int Join();
    int In() const { return m_in; }
    pid_t Pid() const { return m_pid; }

    static std::uint64_t ReadValue(int fd);
    static void WriteValue(int fd, std::uint64_t value);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

}  // namespace testing_support
