// CRtmpPublisher: publishes FLV over RTMP with the FFmpeg libraries: H.264 video (FLV1 where
// libx264 is missing) from RGB24 frames, and silent AAC sound. Network waits end when the
// abort flag is set or after the network time-out, so a server that goes away never holds
// the encoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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

    // Connects and announces the stream; false with a reason.
    bool Open(const RtmpTarget& target, int width, int height, std::string& error);
    // One RGB24 frame (rows bottom-up when `bottomUp`) at `milliseconds` since the start.
    bool WriteVideo(const unsigned char* pixels, bool bottomUp, int64_t milliseconds, std::string& error);
    // Flushes the encoders and ends the stream; false when the server did not take the end.
    bool Finish(std::string& error);

private:
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error);
    bool WriteSilenceUntil(int64_t milliseconds, std::string& error);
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
    int64_t m_lastVideoPts = -1;
    int64_t m_audioSamples = 0;
    bool m_headerWritten = false;
};
