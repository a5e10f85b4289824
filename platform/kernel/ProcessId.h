// This process's id without a system call: read once and renewed in a forked child, so
// the paths that run for every frame (ReadProcessMemory, the window directory) stay cheap.
#pragma once

#include <sys/types.h>

namespace platform {

pid_t CurrentProcessId();

}  // namespace platform
