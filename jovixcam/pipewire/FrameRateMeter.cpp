/*
 * Keeps a sliding window of the gaps between time stamps and turns their mean, with long pauses
 * left out, into a frame rate fraction.
 */
#include "jovixcam/pipewire/FrameRateMeter.h"

#include <algorithm>
#include <cmath>

void CFrameRateMeter::Add(std::uint64_t nanoseconds) {
    // A stamp that repeats or goes back adds no interval but becomes the new base.
    if (m_started && nanoseconds > m_last) {
        m_intervals.push_back(nanoseconds - m_last);
        if (m_intervals.size() > kIntervals) m_intervals.pop_front();
    }
    m_last = nanoseconds;
    m_started = true;
}

void CFrameRateMeter::Reset() {
    m_intervals.clear();
    m_started = false;
    m_last = 0;
}

bool CFrameRateMeter::Rate(std::uint32_t& numerator, std::uint32_t& denominator) const {
    if (m_intervals.size() < kEnough) return false;
    double all = 0;
    for (auto interval : m_intervals) all += static_cast<double>(interval);
    // With fifteen intervals of 33 ms and one of 1000 ms, the mean is about 93 ms and the limit
    // 280 ms, so the long one is dropped and 30/1 results.
    const double pause = 3 * all / static_cast<double>(m_intervals.size());
    double sum = 0;
    std::size_t counted = 0;
    for (auto interval : m_intervals)
        if (static_cast<double>(interval) <= pause) sum += static_cast<double>(interval), ++counted;
    if (counted == 0 || sum <= 0) return false;
    const double mean = sum / static_cast<double>(counted);
    const double perSecond = 1e9 / mean;
    const double whole = std::round(perSecond);
    if (whole >= 1 && std::fabs(perSecond - whole) <= 0.03 * whole) {
        numerator = static_cast<std::uint32_t>(whole);
        denominator = 1;
        return true;
    }
    // A mean of 133333333 ns is 7.5 per second, too far from 8, and gives 1000000/133333.
    const auto micros = static_cast<std::uint64_t>(std::max(1.0, std::round(mean / 1000)));
    numerator = 1000000;
    denominator = static_cast<std::uint32_t>(std::min<std::uint64_t>(micros, 0xFFFFFFFFu));
    return true;
}
