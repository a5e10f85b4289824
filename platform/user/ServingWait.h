// A wait that serves this thread's messages meanwhile, as the platform's modal loops do: for a
// thread with windows that must wait (for a process, a worker thread, a reply) and still answer
// what comes to its windows, messages sent from other threads included.
//
// The quit rule: a WM_QUIT taken during the wait is never dispatched and never dropped. It is
// posted again, with its exit code, when the wait returns, so the loop that owns the thread
// ends as it would have without the wait. By default the wait ends at once then
// (ServedWaitEnd::Quit); with `keepWaitingAfterQuit` it goes on serving the other messages
// until its handles, its time or `done` end it (for work that cannot be abandoned halfway,
// such as a call under way or a worker thread to join).
#pragma once

#include <functional>
#include <span>

#include "platform/user/Messages.h"

namespace platform {

enum class ServedWaitEnd {
    Signalled,  // one of the handles; ServedWait::index says which
    TimedOut,
    Quit,    // a WM_QUIT came (and is in the queue again)
    Done,    // `done` answered true
    Failed,  // the wait itself failed; GetLastError says why
};

struct ServedWait {
    ServedWaitEnd end;
    DWORD index = 0;
};

struct ServingWaitOptions {
    // Sees each message first; true when it handled the message itself (it is not dispatched).
    std::function<bool(const MSG&)> take;
    // Asked before each wait and after each message: true ends the wait.
    std::function<bool()> done;
    // After a WM_QUIT the wait goes on; the WM_QUIT is posted again when it returns.
    bool keepWaitingAfterQuit = false;
};

// The options of a wait for work that cannot be abandoned: it goes on after a WM_QUIT.
inline ServingWaitOptions KeepWaitingAfterQuit() {
    ServingWaitOptions options;
    options.keepWaitingAfterQuit = true;
    return options;
}

// Waits until one of `handles` is signalled, `milliseconds` have passed (INFINITE: no limit)
// or `done` answers true, translating and dispatching this thread's messages meanwhile. Once a
// handle is signalled no further message is dispatched.
ServedWait WaitServingMessages(std::span<const HANDLE> handles, DWORD milliseconds,
                               const ServingWaitOptions& options = {});

}  // namespace platform
