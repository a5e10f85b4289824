#include "jovixcam/pipewire/CamHandOverWatch.h"

#include <cmath>

namespace {
// The frame durations a camera may offer (10000000 / 255 to one second).
constexpr std::int64_t kShortestDuration = 39215;
constexpr std::int64_t kLongestDuration = 10000000;
}  // namespace

bool CCamHandOverWatch::Map(std::uint64_t now) {
    if (m_header.IsOpen()) return true;
    if (now < m_nextMap) return false;
    m_nextMap = now + kMapRetry;
    if (!m_header.Open()) return false;
    m_changed = now;
    return true;
}

void CCamHandOverWatch::RateOf(std::int64_t duration, std::uint32_t& numerator, std::uint32_t& denominator) {
    const double perSecond = 1e7 / static_cast<double>(duration);
    const double whole = std::round(perSecond);
    if (whole >= 1 && std::fabs(perSecond - whole) <= 0.03 * whole) {
        numerator = static_cast<std::uint32_t>(whole);
        denominator = 1;
    } else {
        numerator = 10000000;
        denominator = static_cast<std::uint32_t>(duration);
    }
}

CCamHandOverWatch::Writer CCamHandOverWatch::Look(std::uint64_t now) {
    CamFrameHeader header{};
    if (Map(now)) m_header.Read(header);
    // The writer says its rate once, when it connects: read again only for a new writer or size.
    const bool sameWriter = header.processId == m_processId && header.width == m_width && header.height == m_height;
    if (!sameWriter || !m_durationRead) {
        const bool published = CCamHeaderReader::IsPublished(header) && header.processId != 0;
        m_saidDuration = published ? CCamHeaderReader::SaidFrameDuration() : 0;
        m_durationRead = published;
    }
    const Writer writer = Take(header, now, m_saidDuration);
    // A header that stays still is let go, so that a writer that comes later makes it anew.
    if (!writer.live && m_header.IsOpen() && now >= m_changed + kQuiet) m_header.Close();
    return writer;
}

CCamHandOverWatch::Writer CCamHandOverWatch::Take(const CamFrameHeader& header, std::uint64_t now,
                                                  std::int64_t saidDuration) {
    Writer writer;
    const bool valid = CCamHeaderReader::IsPublished(header) && header.processId != 0 && header.width > 0 &&
                       header.width <= kMaxWidth && header.height > 0 && header.height <= kMaxHeight;
    if (!valid) return writer;
    if (header.processId != m_processId || header.width != m_width || header.height != m_height) {
        // Another writer, or the writer connected anew (at another size): its rate is learnt
        // again. One that follows within the quiet time publishes on.
        m_processId = header.processId;
        m_width = header.width;
        m_height = header.height;
        m_time = header.time;
        m_timeSeen = true;
        m_shortestStep = 0;
        m_steps = 0;
        m_changed = now;
    } else if (!m_timeSeen) {
        m_time = header.time;
        m_timeSeen = true;
    } else if (header.time != m_time) {
        const std::int64_t step = header.time - m_time;
        if (step > 0 && m_moved != 0) {
            if (m_shortestStep == 0 || step < m_shortestStep) m_shortestStep = step;
            ++m_steps;
        }
        m_time = header.time;
        m_moved = now;
        m_changed = now;
    }
    writer.live = m_moved != 0 && now < m_moved + kQuiet;
    if (!writer.live) return writer;
    writer.width = m_width;
    writer.height = m_height;
    if (saidDuration >= kShortestDuration && saidDuration <= kLongestDuration)
        RateOf(saidDuration, writer.rateNum, writer.rateDenom);
    else if (m_steps >= kStepsForRate && m_shortestStep >= kShortestDuration && m_shortestStep <= kLongestDuration)
        RateOf(m_shortestStep, writer.rateNum, writer.rateDenom);
    return writer;
}
