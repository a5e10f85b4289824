// Tempo of a stretch of decoded audio. The audio is mixed to mono and resampled to one
// analysis rate, so that every file is analysed the same way whatever its own rate and
// channel count. aubio's beat tracker gives a first estimate; the onsets that aubio finds
// are then timed to a fraction of a millisecond on the signal's energy, and those on the
// estimate's beat grid are fitted with one straight line per run of beats (outliers left
// out), whose slope is the beat period. The result is lowered by a margin that covers the
// fit's own uncertainty (at least a tenth of a percent), so that a tempo of exactly N beats
// per minute reads just below N, never above it, and its ceiling is N.
#pragma once

#include <cstdint>

#include "platform/audio/DecodedAudio.h"

namespace platform::audio {

class TempoDetector {
public:
    // The rate (Hz) at which every file is analysed.
    static constexpr std::uint32_t kAnalysisRate = 11025;

    TempoDetector(double minBpm, double maxBpm) : m_minBpm(minBpm), m_maxBpm(maxBpm) {}

    // Frames [first, last) of `audio`; 0 when no tempo is found.
    double Detect(const DecodedAudio& audio, std::uint64_t first, std::uint64_t last) const;

private:
    double m_minBpm;
    double m_maxBpm;
};

}  // namespace platform::audio
