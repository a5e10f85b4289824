// Tempo of a stretch of decoded audio. aubio's beat tracker gives a first estimate; the
// onsets that fall on its beat grid are then fitted with one straight line (per run of
// beats), whose slope is the beat period. The result is lowered by a tenth of a percent,
// so that a tempo of exactly N beats per minute reads just below N, never above it.
#pragma once

#include <cstdint>

#include "platform/audio/DecodedAudio.h"

namespace platform::audio {

class TempoDetector {
public:
    TempoDetector(double minBpm, double maxBpm) : m_minBpm(minBpm), m_maxBpm(maxBpm) {}

    // Frames [first, last) of `audio`; 0 when no tempo is found.
    double Detect(const DecodedAudio& audio, std::uint64_t first, std::uint64_t last) const;

private:
    double m_minBpm;
    double m_maxBpm;
};

}  // namespace platform::audio
