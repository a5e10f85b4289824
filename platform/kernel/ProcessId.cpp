#include "platform/kernel/ProcessId.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {
std::atomic<pid_t> g_pid{0};
std::once_flag g_forkHandler;
}  // namespace

pid_t CurrentProcessId() {
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    // The child of fork() runs the handler before it returns from fork, so it never sees
    // its parent's id.
    std::call_once(g_forkHandler, [] { pthread_atfork(nullptr, nullptr, [] { g_pid.store(getpid()); }); });
    pid = getpid();
    g_pid.store(pid, std::memory_order_relaxed);
    return pid;
}

}  // namespace platform
