// CFrameRateMeter: the frame rate of a stream of pictures, from their time stamps:
// the mean of the last intervals (pictures that come in bursts still average out), leaving
// out pauses of more than three times the mean, as a whole number of frames per second
// when it is within 3 % of one (a camera's 30 frames per second arrive with jitter), else
// as the fraction 1000000 / (mean microseconds).
#pragma once

#include <cstdint>
#include <deque>

class CFrameRateMeter {
public:
    static constexpr std::size_t kIntervals = 16;
    static constexpr std::size_t kEnough = 10;

    void Add(std::uint64_t nanoseconds);
    void Reset();
    // False until enough pictures arrived.
    bool Rate(std::uint32_t& numerator, std::uint32_t& denominator) const;

private:
    std::deque<std::uint64_t> m_intervals;
    std::uint64_t m_last = 0;
    bool m_started = false;
};
