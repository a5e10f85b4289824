#include "outside/liveencoder/RtmpPublisher.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSampleRate = 44100;
constexpr int kFrameRate = 15;

std::string Describe(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

int Interrupted(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

}  // namespace

CRtmpPublisher::~CRtmpPublisher() { Free(); }

void CRtmpPublisher::Free() {
    if (m_output != nullptr) {
        if (m_output->pb != nullptr) avio_closep(&m_output->pb);
        avformat_free_context(m_output);
        m_output = nullptr;
    }
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    av_frame_free(&m_picture);
    av_frame_free(&m_sound);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_headerWritten = false;
}

bool CRtmpPublisher::Open(const RtmpTarget& target, int width, int height, std::string& error) {
    Free();
    m_width = width;
    m_height = height;
    m_lastVideoPts = -1;
    m_audioSamples = 0;
    if (avformat_alloc_output_context2(&m_output, nullptr, "flv", target.connectAddress.c_str()) < 0 ||
        m_output == nullptr) {
        error = "the FLV muxer is missing";
        return false;
    }
    m_output->interrupt_callback.callback = Interrupted;
    m_output->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&m_abort);

    // Video: H.264 when the library has it, else the FLV's own codec.
    const AVCodec* videoCodec = avcodec_find_encoder_by_name("libx264");
    if (videoCodec == nullptr) videoCodec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (videoCodec == nullptr || audioCodec == nullptr) {
        error = "no video or sound encoder";
        return false;
    }
    m_video = avcodec_alloc_context3(videoCodec);
    m_video->width = width;
    m_video->height = height;
    m_video->pix_fmt = AV_PIX_FMT_YUV420P;
    m_video->time_base = AVRational{1, 1000};
    m_video->framerate = AVRational{kFrameRate, 1};
    m_video->gop_size = kFrameRate * 2;
    m_video->max_b_frames = 0;
    m_video->bit_rate = 500000;
    if ((m_output->oformat->flags & AVFMT_GLOBALHEADER) != 0) m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (videoCodec->id == AV_CODEC_ID_H264) {
        av_opt_set(m_video->priv_data, "preset", "ultrafast", 0);
        av_opt_set(m_video->priv_data, "tune", "zerolatency", 0);
    }
    int code = avcodec_open2(m_video, videoCodec, nullptr);
    if (code < 0) {
        error = Describe("the video encoder does not open", code);
        return false;
    }
    m_audio = avcodec_alloc_context3(audioCodec);
    m_audio->sample_rate = kSampleRate;
    m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&m_audio->ch_layout, 2);
    m_audio->bit_rate = 64000;
    m_audio->time_base = AVRational{1, kSampleRate};
    if ((m_output->oformat->flags & AVFMT_GLOBALHEADER) != 0) m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(m_audio, audioCodec, nullptr);
    if (code < 0) {
        error = Describe("the sound encoder does not open", code);
        return false;
    }
    m_videoStream = avformat_new_stream(m_output, nullptr);
    m_audioStream = avformat_new_stream(m_output, nullptr);
    if (m_videoStream == nullptr || m_audioStream == nullptr ||
        avcodec_parameters_from_context(m_videoStream->codecpar, m_video) < 0 ||
        avcodec_parameters_from_context(m_audioStream->codecpar, m_audio) < 0) {
        error = "the streams cannot be made";
        return false;
    }
    m_videoStream->time_base = m_video->time_base;
    m_audioStream->time_base = m_audio->time_base;

    m_picture = av_frame_alloc();
    m_sound = av_frame_alloc();
    m_packet = av_packet_alloc();
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = width;
    m_picture->height = height;
    m_sound->format = AV_SAMPLE_FMT_FLTP;
    m_sound->nb_samples = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    av_channel_layout_copy(&m_sound->ch_layout, &m_audio->ch_layout);
    m_sound->sample_rate = kSampleRate;
    if (av_frame_get_buffer(m_picture, 0) < 0 || av_frame_get_buffer(m_sound, 0) < 0) {
        error = "out of memory";
        return false;
    }
    m_scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (m_scaler == nullptr) {
        error = "the picture converter cannot be made";
        return false;
    }

    // The address's application and stream go as they are: the stream part may hold slashes.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_app", target.application.c_str(), 0);
    av_dict_set(&options, "rtmp_playpath", target.stream.c_str(), 0);
    av_dict_set(&options, "rtmp_live", "live", 0);
    av_dict_set(&options, "rw_timeout", std::to_string(kNetworkTimeoutSeconds * 1000000).c_str(), 0);
    code = avio_open2(&m_output->pb, target.connectAddress.c_str(), AVIO_FLAG_WRITE, &m_output->interrupt_callback,
                      &options);
    av_dict_free(&options);
    if (code < 0) {
        error = Describe("the server does not take the stream", code);
        return false;
    }
    code = avformat_write_header(m_output, nullptr);
    if (code < 0) {
        error = Describe("the stream cannot begin", code);
        return false;
    }
    m_headerWritten = true;
    return true;
}

bool CRtmpPublisher::Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
    int code = avcodec_send_frame(codec, frame);
    if (code < 0 && code != AVERROR_EOF) {
        error = Describe("encoding failed", code);
        return false;
    }
    for (;;) {
        code = avcodec_receive_packet(codec, m_packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) {
            error = Describe("encoding failed", code);
            return false;
        }
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        code = av_interleaved_write_frame(m_output, m_packet);
        if (code < 0) {
            error = Describe("the server stopped taking the stream", code);
            return false;
        }
    }
}

bool CRtmpPublisher::WriteSilenceUntil(int64_t milliseconds, std::string& error) {
    const int64_t target = milliseconds * kSampleRate / 1000;
    while (m_audioSamples + m_sound->nb_samples <= target) {
        if (av_frame_make_writable(m_sound) < 0) {
            error = "out of memory";
            return false;
        }
        for (int channel = 0; channel < m_sound->ch_layout.nb_channels; ++channel)
            std::fill_n(reinterpret_cast<float*>(m_sound->data[channel]), m_sound->nb_samples, 0.0f);
        m_sound->pts = m_audioSamples;
        m_audioSamples += m_sound->nb_samples;
        if (!Encode(m_audio, m_audioStream, m_sound, error)) return false;
    }
    return true;
}

bool CRtmpPublisher::WriteVideo(const unsigned char* pixels, bool bottomUp, int64_t milliseconds, std::string& error) {
    if (!m_headerWritten) {
        error = "the stream is not open";
        return false;
    }
    if (milliseconds <= m_lastVideoPts) milliseconds = m_lastVideoPts + 1;
    if (av_frame_make_writable(m_picture) < 0) {
        error = "out of memory";
        return false;
    }
    const int stride = (m_width * 3 + 3) & ~3;
    // A bottom-up picture is read from its last row upwards.
    const uint8_t* source[1] = {bottomUp ? pixels + static_cast<ptrdiff_t>(stride) * (m_height - 1) : pixels};
    const int strides[1] = {bottomUp ? -stride : stride};
    sws_scale(m_scaler, source, strides, 0, m_height, m_picture->data, m_picture->linesize);
    m_picture->pts = milliseconds;
    m_lastVideoPts = milliseconds;
    return Encode(m_video, m_videoStream, m_picture, error) && WriteSilenceUntil(milliseconds, error);
}

bool CRtmpPublisher::Finish(std::string& error) {
    bool ok = true;
    if (m_headerWritten) {
        ok = Encode(m_video, m_videoStream, nullptr, error) && Encode(m_audio, m_audioStream, nullptr, error);
        const int code = av_write_trailer(m_output);
        if (ok && code < 0) {
            error = Describe("the stream did not end cleanly", code);
            ok = false;
        }
    }
    Free();
    return ok;
}
