#include "platform/kernel/ConsoleControl.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};
constexpr unsigned char kStop = 0xFF;  // ends the dispatching thread

DWORD EventOfSignal(int signal) {
    switch (signal) {
        case SIGINT: return CTRL_C_EVENT;
        case SIGHUP: return CTRL_CLOSE_EVENT;
        default: return CTRL_SHUTDOWN_EVENT;
    }
}

int SignalOfEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return SIGINT;
        case CTRL_CLOSE_EVENT: return SIGHUP;
        case CTRL_SHUTDOWN_EVENT: return SIGTERM;
        default: return 0;
    }
}

// The write end of the dispatcher's pipe while handlers are registered, else -1. Read by the
// signal handler, so a plain atomic int.
std::atomic<int> g_eventPipe{-1};

struct ControlState {
    std::mutex lock;         // the handler list and the dispatcher's start and stop
    std::recursive_mutex calling;  // held while a handler runs
    // Guarded by `lock` (the dispatcher reads its end of the pipe, handed to it at the start).
    std::vector<PHANDLER_ROUTINE> handlers;
    std::thread dispatcher;
    int pipe[2] = {-1, -1};
    struct sigaction previous[3] {};
    bool caught[3] = {};
};

// Never destroyed: a signal may come while the process ends.
ControlState& State() {
    static auto* state = new ControlState;
    return *state;
}

void DefaultCourse(DWORD event) {
    if (const int signal = SignalOfEvent(event); signal != 0) {
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    std::exit(1);
}

void OnSignal(int signal) {
    const int saved = errno;
    const int fd = g_eventPipe.load();
    const unsigned char byte = static_cast<unsigned char>(EventOfSignal(signal));
    if (fd < 0 || write(fd, &byte, 1) != 1) {
        // No handler any more (or the pipe is full of requests already): the signal's own course.
        if (fd < 0) {
            ::signal(signal, SIG_DFL);
            raise(signal);
        }
    }
    errno = saved;
}

void Dispatch(int readFd) {
    ControlState& state = State();
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(readFd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || byte == kStop) break;
        const DWORD event = byte;
        std::vector<PHANDLER_ROUTINE> handlers;
        {
            std::lock_guard guard(state.lock);
            handlers = state.handlers;
        }
        bool answered = false;
        {
            std::lock_guard<std::recursive_mutex> calling(state.calling);
            for (auto it = handlers.rbegin(); it != handlers.rend() && !answered; ++it) {
                // A handler removed meanwhile is not asked.
                bool registered = false;
                {
                    std::lock_guard guard(state.lock);
                    registered = std::find(state.handlers.begin(), state.handlers.end(), *it) != state.handlers.end();
                }
                if (registered) answered = (*it)(event) != FALSE;
            }
        }
        if (!answered) DefaultCourse(event);
    }
    close(readFd);
}

// With the state's lock held: the first handler came.
void Start(ControlState& state) {
    if (pipe2(state.pipe, O_CLOEXEC) != 0) {
        state.pipe[0] = state.pipe[1] = -1;
        return;
    }
    fcntl(state.pipe[1], F_SETFL, O_NONBLOCK);
    g_eventPipe.store(state.pipe[1]);
    state.dispatcher = std::thread(Dispatch, state.pipe[0]);
    for (int i = 0; i < 3; ++i) {
        struct sigaction current {};
        sigaction(kSignals[i], nullptr, &current);
        state.caught[i] = current.sa_handler != SIG_IGN;
        if (!state.caught[i]) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kSignals[i], &action, &state.previous[i]);
    }
}

// With the state's lock held: the last handler went.
void Stop(ControlState& state, std::unique_lock<std::mutex>& guard) {
    for (int i = 0; i < 3; ++i)
        if (state.caught[i]) sigaction(kSignals[i], &state.previous[i], nullptr);
    g_eventPipe.store(-1);
    const unsigned char stop = kStop;
    if (state.pipe[1] >= 0 && write(state.pipe[1], &stop, 1) != 1) {
    }
    std::thread dispatcher = std::move(state.dispatcher);
    const int writeFd = state.pipe[1];
    state.pipe[0] = state.pipe[1] = -1;
    guard.unlock();
    // The thread closes the reading end once it has read the stop.
    if (dispatcher.joinable()) {
        if (dispatcher.get_id() == std::this_thread::get_id())
            dispatcher.detach();  // a handler removed the last handler: the thread ends after it
        else
            dispatcher.join();
    }
    if (writeFd >= 0) close(writeFd);
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (handler == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ControlState& state = State();
    std::unique_lock guard(state.lock);
    if (add) {
        state.handlers.push_back(handler);
        if (state.handlers.size() == 1) Start(state);
        return TRUE;
    }
    const auto it = std::find(state.handlers.rbegin(), state.handlers.rend(), handler);
    if (it == state.handlers.rend()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    state.handlers.erase(std::next(it).base());
    if (state.handlers.empty()) {
        Stop(state, guard);
        return TRUE;
    }
    guard.unlock();
    // A handler call under way on the dispatching thread ends before this returns (a handler
    // that removes one from inside its own call goes on at once).
    std::lock_guard<std::recursive_mutex> calling(state.calling);
    return TRUE;
}

namespace platform {

void RaiseConsoleControlEvent(DWORD event) {
    const int fd = g_eventPipe.load();
    const unsigned char byte = static_cast<unsigned char>(event);
    if (fd >= 0 && write(fd, &byte, 1) == 1) return;
    if (fd < 0) DefaultCourse(event);
}

}  // namespace platform
