// CRtmpPublisher: publishes FLV over RTMP with the FFmpeg libraries: H.264 video (FLV1 where
// libx264 is missing) from RGB24 frames at the camera's own rate, each frame at its sample
// time, a key frame every 2 seconds and the bit rate capped at the profile's; AAC sound,
// from the samples handed in or silence. Network waits end when the abort flag is set or
// after the network time-out, so a server that goes away never holds the encoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/liveencoder/EncoderProfile.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

class CRtmpPublisher {
public:
    static constexpr int kNetworkTimeoutSeconds = 5;

    explicit CRtmpPublisher(const std::atomic<bool>& abort) : m_abort(abort) {}
    ~CRtmpPublisher();
    CRtmpPublisher(const CRtmpPublisher&) = delete;
    CRtmpPublisher& operator=(const CRtmpPublisher&) = delete;

    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    struct Video {
        int width = 0;
        int height = 0;
        long long frameDuration = 333333;  // 100-ns units
        int bitrate = 500000;              // bits per second
    };

    // Connects and announces the stream; false with a reason that names what failed and where.
    bool Open(const RtmpTarget& target, const Video& video, std::string& error);
    // One RGB24 frame (rows bottom-up when `bottomUp`) at its sample time in seconds; the
    // first frame's time is the stream's start. A frame whose slot is taken is dropped.
    bool WriteVideo(const unsigned char* pixels, bool bottomUp, double sampleTime, std::string& error);
    // Interleaved 16-bit samples (kChannels, kSampleRate), following on from the last ones.
    bool WriteAudio(const int16_t* samples, int frames, std::string& error);
    // Silence up to the last video frame's time, for a stream without a sound device.
    bool WriteSilenceToVideo(std::string& error);
    // The frame rate and key-frame distance in use (frames), for the status and the tests.
    double FramesPerSecond() const;
    int KeyFrameInterval() const;
    // Flushes the encoders and ends the stream; false when the server did not take the end.
    bool Finish(std::string& error);

private:
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error);
    bool EncodeSound(bool flush, std::string& error);
    void Free();

    const std::atomic<bool>& m_abort;
    AVFormatContext* m_output = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVFrame* m_picture = nullptr;
    AVFrame* m_sound = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_width = 0;
    int m_height = 0;
    long long m_frameDuration = 333333;
    bool m_haveOrigin = false;
    double m_origin = 0;
    int64_t m_lastVideoPts = -1;
    int64_t m_audioSamples = 0;  // encoded
    std::vector<float> m_pending[kChannels];  // not yet encoded
    bool m_headerWritten = false;
};
