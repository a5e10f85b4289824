// CMediaFile: one recording's output file through the FFmpeg libraries. An AVI file holds
// Motion JPEG video (plays everywhere) and 16-bit PCM sound; an MP3 file holds the sound
// encoded with libmp3lame. Not thread-safe: the recording's writer thread alone uses it.
// What is written reaches the disk at least once a second, so a file cut off by a killed
// program still opens up to its last complete second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVStream;

class CMediaFile {
public:
    enum class Kind { Avi, Mp3 };
    struct Video {
        int width = 0;
        int height = 0;
        long long frameDuration = 333333;  // 100-ns units: the file's frame rate
    };

    CMediaFile();
    ~CMediaFile();
    CMediaFile(const CMediaFile&) = delete;
    CMediaFile& operator=(const CMediaFile&) = delete;

    // Creates (or replaces) the file at `path` (UTF-8) and writes its header. An AVI file
    // needs `video`. False with `error` in words; `missingCodec` tells an encoder that the
    // FFmpeg libraries lack from a file that cannot be written.
    bool Open(const std::string& path, Kind kind, const Video& video, std::string& error, bool* missingCodec = nullptr);
    // A bottom-up or top-down BGR frame of the opened size; `index` counts frames at the
    // file's frame rate from the start (a gap leaves the frame before on screen longer, an
    // index not after the last one is dropped).
    bool WriteVideo(const std::uint8_t* frame, int stride, bool bottomUp, long long index, std::string& error);
    // Interleaved 16-bit stereo samples at 44.1 kHz.
    bool WriteAudio(const std::int16_t* samples, int frames, std::string& error);
    // Flushes the encoders, writes the trailer (the AVI index) and closes the file.
    bool Finish(std::string& error);

    bool IsOpen() const;
    long long VideoFrames() const { return m_videoFrames; }
    long long AudioFrames() const { return m_audioFrames; }

private:
    struct State;
    bool EncodeAudioFrames(bool flush, std::string& error);
    bool Drain(AVCodecContext* codec, AVStream* stream, std::string& error);
    void FlushSecondly();

    std::unique_ptr<State> m_state;
    long long m_videoFrames = 0;
    long long m_audioFrames = 0;
};
