// Control events of the process: the requests from outside to end it, handed to the
// program's handlers on a thread of their own (as the system's control handler thread).
//
//   SIGINT  -> CTRL_C_EVENT         (Ctrl+C in the terminal)
//   SIGHUP  -> CTRL_CLOSE_EVENT     (the terminal or the session went away)
//   SIGTERM -> CTRL_SHUTDOWN_EVENT  (the system, the session manager or kill(1))
//   the connection to the display was lost -> CTRL_LOGOFF_EVENT (the desktop session ended)
//
// SetConsoleCtrlHandler adds a handler (the last added is asked first, until one answers
// TRUE) or removes one; removing waits for a handler call that is running, so a removed
// handler is never called afterwards. While at least one handler is registered the three
// signals are caught (a signal that the process ignored when the first handler came, as under
// nohup, stays ignored); once the last handler goes they are as they were before.
//
// An event no handler answers TRUE for takes its default course: a signal ends the process
// as the signal does; a lost display ends it with exit(1). Unlike the system's handler, a
// handler's TRUE does not end the process: the program ends itself, in order.
#pragma once

#include "platform/kernel/WinTypes.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds (`add` TRUE) or removes `handler`; FALSE with ERROR_INVALID_PARAMETER when a handler
// to remove is not registered (or `handler` is null).
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

namespace platform {

// Raises `event` for this process from any thread, a signal handler included (the display
// backends report a lost connection with CTRL_LOGOFF_EVENT).
void RaiseConsoleControlEvent(DWORD event);

}  // namespace platform
