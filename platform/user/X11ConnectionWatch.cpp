#include "platform/user/X11ConnectionWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/kernel/ConsoleControl.h"
#include "platform/user/UserInternal.h"

// Xlib last: its macros would clash with the names above.
#include <X11/Xlib.h>

namespace platform {
namespace {

std::atomic<bool> g_lost{false};

// Xlib calls this first; the exit handler below reports the loss.
int QuietIOError(::Display*) { return 0; }

// Returning from here (instead of exiting) leaves the connection marked broken: every later
// Xlib call on it returns at once.
void OnConnectionLost(::Display* display, void*) {
    // Xlib keeps the display locked for this thread (the one that noticed) when the handler
    // returns: the other threads' calls would wait for ever. Released, they fail at once.
    XUnlockDisplay(display);
    RetireMessageSources(ConnectionNumber(display));
    if (g_lost.exchange(true)) return;  // the other connections of the process went with it
    std::fprintf(stderr, "%s: the connection to the X display \"%s\" was lost\n",
                 program_invocation_short_name != nullptr ? program_invocation_short_name : "dezodu",
                 DisplayString(display));
    std::fflush(stderr);
    RaiseConsoleControlEvent(CTRL_LOGOFF_EVENT);
}

}  // namespace

void WatchXConnection(_XDisplay* display) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { XSetIOErrorHandler(&QuietIOError); });
    XSetIOErrorExitHandler(display, &OnConnectionLost, nullptr);
}

bool XConnectionLost() { return g_lost; }

}  // namespace platform
