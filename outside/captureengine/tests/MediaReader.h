// Reads a recording back with the FFmpeg libraries: its streams, duration and frame count,
// one decoded picture (bottom-up BGR, rows of 4-byte multiples) and the sound as mono
// floats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture_testing {

struct MediaInfo {
    bool opened = false;
    std::string container;
    std::string videoCodec;  // empty: no video stream
    std::string audioCodec;
    double duration = 0;      // seconds, as the container says
    long long videoFrames = 0;  // decoded
    double videoSeconds = 0;    // to the end of the last frame
    double framesPerSecond = 0;
    int width = 0, height = 0;
    std::vector<std::uint8_t> picture;  // the frame at `pictureAt`
    int sampleRate = 0;
    std::vector<float> sound;  // mono
};

// `pictureAt`: which decoded frame to keep (clamped to the last).
MediaInfo ReadMedia(const std::string& path, long long pictureAt = 0);

}  // namespace capture_testing
