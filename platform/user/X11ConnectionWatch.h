// What happens when the connection to an X server breaks (the server ended, the session
// closed): Xlib's default ends the process with exit() from inside whatever Xlib call
// noticed it, on whatever thread, while other threads still run. A watched connection
// instead is marked dead (Xlib's calls on it then do nothing and fail), its message sources
// are no longer polled, one line on standard error says which display was lost, and the
// process gets CTRL_LOGOFF_EVENT (platform/kernel/ConsoleControl.h), so that the program
// ends itself in order; a program without a handler ends with status 1 as before.
#pragma once

struct _XDisplay;

namespace platform {

// Watches the connection; call it right after XOpenDisplay, before the connection is used.
void WatchXConnection(_XDisplay* display);
// Whether a watched connection has broken.
bool XConnectionLost();

}  // namespace platform
