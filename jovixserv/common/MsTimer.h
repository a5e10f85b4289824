// Wrappers::CMsTimer: a millisecond stopwatch on the high-resolution counter. Tests give
// it a counter of their own.
#pragma once

#include "platform/kernel/Time.h"

namespace Wrappers {

class CMsTimer {
public:
    // Reads a counter or its frequency, as QueryPerformanceCounter and QueryPerformanceFrequency do.
    using CounterSource = BOOL (*)(LARGE_INTEGER*);

    explicit CMsTimer(CounterSource counter = &QueryPerformanceCounter,
                      CounterSource frequencySource = &QueryPerformanceFrequency)
        : m_counter(counter) {
        LARGE_INTEGER frequency;
        frequencySource(&frequency);
        m_ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
        Restart();
    }

    void Restart() {
        LARGE_INTEGER now;
        m_counter(&now);
        m_start = now.QuadPart;
    }

    double ElapsedMs() const {
        LARGE_INTEGER now;
        m_counter(&now);
        return static_cast<double>(now.QuadPart - m_start) / m_ticksPerMs;
    }

private:
    CounterSource m_counter;
    double m_ticksPerMs = 1.0;
    LONGLONG m_start = 0;
};

}  // namespace Wrappers
