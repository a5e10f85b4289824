#include "jovixcam/pipewire/FrameRateMeter.h"

#include <algorithm>
#include <cmath>
#include <vector>

void CFrameRateMeter::Add(std::uint64_t nanoseconds) {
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
    std::vector<std::uint64_t> sorted(m_intervals.begin(), m_intervals.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const std::uint64_t median = sorted[sorted.size() / 2];
    if (median == 0) return false;
    const double perSecond = 1e9 / static_cast<double>(median);
    const double whole = std::round(perSecond);
    if (whole >= 1 && std::fabs(perSecond - whole) <= 0.03 * whole) {
        numerator = static_cast<std::uint32_t>(whole);
        denominator = 1;
        return true;
    }
    const std::uint64_t micros = std::max<std::uint64_t>(1, (median + 500) / 1000);
    numerator = 1000000;
    denominator = static_cast<std::uint32_t>(std::min<std::uint64_t>(micros, 0xFFFFFFFFu));
    return true;
}
