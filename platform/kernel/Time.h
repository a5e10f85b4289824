// Tick count and the high-resolution counter, both on CLOCK_MONOTONIC. The counter
// runs in nanoseconds, so its frequency is 1,000,000,000.
#pragma once

#include "platform/kernel/WinTypes.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
