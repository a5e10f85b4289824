/*
 * Reads a recorded media file back with the FFmpeg libraries and gathers what a test can check
 * about it. ReadMedia opens the container, sets up one decoder for the picture and one for the
 * sound, and sends each packet to the decoder of its stream. The decoded frames go to KeepPicture
 * or KeepSound, which add them to the same MediaInfo. Once the packets run out, both decoders are
 * flushed, so frames they still hold are counted too.
 */
#include "outside/captureengine/tests/MediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

namespace capture_testing {

namespace {

// Owns one codec context and remembers which stream feeds it. The context stays null when the file
// has no such stream or no decoder is found for it, and ReadMedia skips the decoder then.
struct Decoder {
    AVCodecContext* context = nullptr;
    int stream = -1;
    ~Decoder() { avcodec_free_context(&context); }
    bool Open(AVFormatContext* format, AVMediaType type) {
        stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        if (codec == nullptr) return false;
        context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        return avcodec_open2(context, codec, nullptr) >= 0;
    }
};

void KeepPicture(const AVFrame* frame, MediaInfo& info) {
    info.width = frame->width;
    info.height = frame->height;
    // Rows are padded to a multiple of 4 bytes: a width of 322 needs 966 bytes and gets 968.
    const int stride = (frame->width * 3 + 3) & ~3;
    info.picture.assign(static_cast<size_t>(stride) * frame->height, 0);
    SwsContext* scale = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr);
    // Bottom-up: the last row first.
    std::uint8_t* planes[1] = {info.picture.data() + static_cast<size_t>(stride) * (frame->height - 1)};
    // The negative stride makes the scaler step backwards from the last row of the buffer, so the
    // picture's top row ends up last in memory.
    const int lines[1] = {-stride};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, lines);
    sws_freeContext(scale);
}

// Mixes the channels down to one by their average, so `sound` holds one value per sample time and
// its size divided by the sample rate gives seconds. 16-bit samples are scaled to the float range:
// 16384 becomes 0.5. A format not listed adds zeros, which keeps the length.
void KeepSound(const AVFrame* frame, MediaInfo& info) {
    const int channels = frame->ch_layout.nb_channels;
    for (int i = 0; i < frame->nb_samples; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            switch (frame->format) {
                case AV_SAMPLE_FMT_S16:
                    sum += reinterpret_cast<const std::int16_t*>(frame->data[0])[i * channels + c] / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_S16P:
                    sum += reinterpret_cast<const std::int16_t*>(frame->data[c])[i] / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_FLT:
                    sum += reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
                    break;
                case AV_SAMPLE_FMT_FLTP:
                    sum += reinterpret_cast<const float*>(frame->data[c])[i];
                    break;
                default: break;
            }
        }
        info.sound.push_back(channels > 0 ? sum / channels : 0);
    }
}

}  // namespace

MediaInfo ReadMedia(const std::string& path, long long pictureAt) {
    MediaInfo info;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, ("file:" + path).c_str(), nullptr, nullptr) < 0) return info;
    // Holds the address of `format`, closing the file on every later return. The decoders are
    // declared after it and so are freed before it.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) return info;
    info.opened = true;
    info.container = format->iformat->name;
    if (format->duration != AV_NOPTS_VALUE) info.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    Decoder video, audio;
    if (video.Open(format, AVMEDIA_TYPE_VIDEO)) {
        info.videoCodec = avcodec_get_name(video.context->codec_id);
        info.framesPerSecond = av_q2d(format->streams[video.stream]->avg_frame_rate);
    }
    if (audio.Open(format, AVMEDIA_TYPE_AUDIO)) {
        info.audioCodec = avcodec_get_name(audio.context->codec_id);
        info.sampleRate = audio.context->sample_rate;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](Decoder& decoder) {
        while (avcodec_receive_frame(decoder.context, frame) >= 0) {
            if (&decoder == &video) {
                // Each frame up to index `pictureAt`, counted from 0, overwrites the one before.
                // With 45 the 46th frame stays, or the last one of a shorter video.
                if (info.videoFrames <= pictureAt) KeepPicture(frame, info);
                ++info.videoFrames;
                const AVStream* stream = format->streams[decoder.stream];
                if (frame->best_effort_timestamp != AV_NOPTS_VALUE && info.framesPerSecond > 0)
                    info.videoSeconds = frame->best_effort_timestamp * av_q2d(stream->time_base) +
                                        1 / info.framesPerSecond;
            } else {
                KeepSound(frame, info);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        for (Decoder* decoder : {&video, &audio}) {
            if (decoder->context != nullptr && packet->stream_index == decoder->stream) {
                avcodec_send_packet(decoder->context, packet);
                drain(*decoder);
            }
        }
        av_packet_unref(packet);
    }
    for (Decoder* decoder : {&video, &audio}) {
        if (decoder->context == nullptr) continue;
        // A null packet tells the decoder that the input has ended, so it hands out the frames it
        // held back.
        avcodec_send_packet(decoder->context, nullptr);
        drain(*decoder);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return info;
}

}  // namespace capture_testing
