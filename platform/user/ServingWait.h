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
//
// WaitAnsweringSentMessages is the narrower wait: it answers only the messages other threads
// send to this one and leaves everything else (posted messages, input, timers, paints, a
// WM_QUIT) in the queue for the thread's own loop.
//
// After the thread's queue has gone (a static object's destructor at exit) no message can
// come: the wait is on its handles alone, and touches nothing of the queue.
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

// Waits until one of `handles` is signalled or `milliseconds` have passed (INFINITE: no
// limit), answering meanwhile only what other threads send to this one; nothing is taken from
// the queue, so it never ends with ServedWaitEnd::Quit or Done. For a thread stopping a worker
// that may call its windows on the way out, where running the thread's own work inside the
// stop would be out of place.
ServedWait WaitAnsweringSentMessages(std::span<const HANDLE> handles, DWORD milliseconds);

}  // namespace platform
