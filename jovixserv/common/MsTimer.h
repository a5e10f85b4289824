// Wrappers::CMsTimer: a millisecond stopwatch on the high-resolution counter.
#pragma once

#include "platform/kernel/Time.h"

namespace Wrappers {

class CMsTimer {
public:
    CMsTimer() {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        m_ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
        Restart();
    }

    void Restart() {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        m_start = now.QuadPart;
    }

    double ElapsedMs() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - m_start) / m_ticksPerMs;
    }

private:
    double m_ticksPerMs = 1.0;
    LONGLONG m_start = 0;
};

}  // namespace Wrappers
