// A music file decoded completely into interleaved 16-bit PCM at its own rate and channel
// count. Immutable once made, so readers share it without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::audio {

struct DecodedAudio {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::vector<std::int16_t> samples;  // frames × channels
    // The file is longer than the length the decoding was limited to: no samples are kept.
    bool tooLong = false;

    std::uint64_t Frames() const { return channels ? samples.size() / channels : 0; }
    std::uint32_t BlockAlign() const { return channels * 2; }
    std::uint64_t Bytes() const { return samples.size() * 2; }
};

// Checks that `path` opens with a decodable audio stream and gives its format, without
// decoding. Returns 0 (BASS_OK) or the library's error code.
int ProbeFile(const std::string& path, std::uint32_t& rate, std::uint32_t& channels);

// Decodes `path` with FFmpeg; the encoder's declared start and end padding is dropped. A
// failure part way keeps what was decoded before it. Returns 0 (BASS_OK) or the library's
// error code when the file does not open.
// With `maxSeconds` > 0, a file longer than that is not held: it is told from the length
// its headers declare, then from its packets' durations read without decoding, and at the
// latest when the decoded audio passes it; `out` then has no samples and tooLong set. So the
// memory a file takes never grows past `maxSeconds` of audio, whatever its size.
int DecodeFile(const std::string& path, DecodedAudio& out, double maxSeconds = 0);

}  // namespace platform::audio
