// Asking a process to end in its own order, beside ending it at once (TerminateProcess,
// Process.h): RequestProcessEnd sends it SIGTERM. A program without a handler for it ends at
// once, with exit code 128 + 15; one with a handler ends as it sees fit. The user's own
// processes only, as TerminateProcess; FALSE for this process and for one that has ended.
#pragma once

#include "platform/kernel/WinTypes.h"

BOOL RequestProcessEnd(HANDLE process);
