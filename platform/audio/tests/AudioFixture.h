// Test audio: PCM generators and an encoder that writes them as .mp3, .ogg or .m4a (chosen
// by the extension) with optional tags, through the FFmpeg libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples;  // interleaved

    size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

struct FileTags {
    std::optional<std::string> artist;
    std::optional<std::string> title;
    std::optional<std::string> album;
};

// `seconds` of silence.
Pcm Silence(double seconds, int rate = 44100, int channels = 2);
// A sine of `hz` at `amplitude` (0..1).
Pcm Tone(double seconds, double hz, double amplitude, int rate = 44100, int channels = 2);
// Appends `b` to `a` (same format).
void Append(Pcm& a, const Pcm& b);
// Short clicks (a decaying 1.5 kHz burst) at exact multiples of 60/bpm seconds, the first
// at frame `firstFrame`.
Pcm ClickTrack(double bpm, double seconds, int rate = 44100, int channels = 2, size_t firstFrame = 0);

// Encodes `pcm` into `path`; throws std::runtime_error on failure.
void WriteAudioFile(const std::filesystem::path& path, const Pcm& pcm, const FileTags& tags = {});

// Writes `pcm` as a 16-bit PCM WAVE file (the input of the command-line encoders).
void WriteWavFile(const std::filesystem::path& path, const Pcm& pcm);

}  // namespace testing_support
