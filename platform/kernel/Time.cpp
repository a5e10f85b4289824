/*
 * Derives the tick counts and the performance counter from one monotonic nanosecond reading, so
 * setting the wall clock does not move them.
 */
#include "platform/kernel/Time.h"

#include <time.h>

namespace {
ULONGLONG MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000000000ULL + static_cast<ULONGLONG>(ts.tv_nsec);
}
}  // namespace

ULONGLONG GetTickCount64() { return MonotonicNs() / 1000000ULL; }
// Keeps the low 32 bits, so it wraps to 0 every 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) return FALSE;
    count->QuadPart = static_cast<LONGLONG>(MonotonicNs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) return FALSE;
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}
