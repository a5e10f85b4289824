#include "platform/audio/DecodedAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

#include "platform/audio/Bass.h"

namespace platform::audio {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecFreer {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFreer {
    void operator()(SwrContext* p) const { swr_free(&p); }
};

class Decoder {
public:
    explicit Decoder(DecodedAudio& out) : m_out(out) {}

    int Open(const std::string& path) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
            return BASS_ERROR_FILEOPEN;
        m_format.reset(raw);
        if (avformat_find_stream_info(m_format.get(), nullptr) < 0)
            return BASS_ERROR_FILEFORM;
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0)
            return m_stream == AVERROR_DECODER_NOT_FOUND ? BASS_ERROR_CODEC : BASS_ERROR_FILEFORM;
        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_codec)
            return BASS_ERROR_MEM;
        if (avcodec_parameters_to_context(m_codec.get(), m_format->streams[m_stream]->codecpar) < 0 ||
            avcodec_open2(m_codec.get(), codec, nullptr) < 0)
            return BASS_ERROR_CODEC;
        if (m_codec->sample_rate <= 0 || m_codec->ch_layout.nb_channels <= 0)
            return BASS_ERROR_FORMAT;
        m_out.rate = static_cast<std::uint32_t>(m_codec->sample_rate);
        m_out.channels = static_cast<std::uint32_t>(m_codec->ch_layout.nb_channels);
        m_out.samples.clear();
        return BASS_OK;
    }

    // Decodes everything after Open. A damaged stretch is skipped; a failure part way
    // keeps what was decoded before it.
    void Run() {
        const AVStream* stream = m_format->streams[m_stream];
        if (stream->duration > 0) {
            const double seconds = stream->duration * av_q2d(stream->time_base);
            if (seconds > 0 && seconds < 24 * 3600)
                m_out.samples.reserve(static_cast<size_t>((seconds + 1) * m_out.rate) * m_out.channels);
        }

        m_frame.reset(av_frame_alloc());
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        if (!m_frame || !packet)
            return;
        bool failed = false;
        while (!failed && av_read_frame(m_format.get(), packet.get()) >= 0) {
            if (packet->stream_index == m_stream) {
                const int sent = avcodec_send_packet(m_codec.get(), packet.get());
                failed = (sent < 0 && sent != AVERROR_INVALIDDATA) || Drain() != BASS_OK;
            }
            av_packet_unref(packet.get());
        }
        if (!failed) {
            avcodec_send_packet(m_codec.get(), nullptr);
            failed = Drain() != BASS_OK;
        }
        if (failed)
            return;
        // A container that counts the stream's samples (an MP4 edit list, an Ogg end
        // position) also marks the encoder's end padding: cut the last frame to it.
        if (stream->time_base.num == 1 && stream->time_base.den == m_codec->sample_rate && stream->duration > 0 &&
            static_cast<std::uint64_t>(stream->duration) < m_out.Frames())
            m_out.samples.resize(static_cast<size_t>(stream->duration) * m_out.channels);
    }

private:
    int Drain() {
        for (;;) {
            const int r = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return BASS_OK;
            if (r == AVERROR_INVALIDDATA)
                continue;
            if (r < 0)
                return BASS_ERROR_DECODE;
            const int e = Append(*m_frame);
            av_frame_unref(m_frame.get());
            if (e != BASS_OK)
                return e;
        }
    }

    int Append(const AVFrame& frame) {
        if (frame.nb_samples <= 0)
            return BASS_OK;
        if (frame.sample_rate != static_cast<int>(m_out.rate) ||
            frame.ch_layout.nb_channels != static_cast<int>(m_out.channels))
            return BASS_ERROR_FORMAT;  // a format change inside the file
        if (!m_swr) {
            SwrContext* swr = nullptr;
            AVChannelLayout layout{};
            if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
                return BASS_ERROR_MEM;
            const bool made = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, frame.sample_rate, &layout,
                                                  static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                                  nullptr) >= 0 &&
                              swr_init(swr) >= 0;
            av_channel_layout_uninit(&layout);
            if (!made) {
                swr_free(&swr);
                return BASS_ERROR_FORMAT;
            }
            m_swr.reset(swr);
        }
        const size_t at = m_out.samples.size();
        m_out.samples.resize(at + static_cast<size_t>(frame.nb_samples) * m_out.channels);
        std::uint8_t* dest = reinterpret_cast<std::uint8_t*>(m_out.samples.data() + at);
        const int got = swr_convert(m_swr.get(), &dest, frame.nb_samples,
                                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
        if (got < 0)
            return BASS_ERROR_DECODE;
        m_out.samples.resize(at + static_cast<size_t>(got) * m_out.channels);
        return BASS_OK;
    }

    DecodedAudio& m_out;
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecFreer> m_codec;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    std::unique_ptr<SwrContext, SwrFreer> m_swr;
    int m_stream = -1;
};

}  // namespace

int ProbeFile(const std::string& path, std::uint32_t& rate, std::uint32_t& channels) {
    av_log_set_level(AV_LOG_QUIET);
    DecodedAudio out;
    Decoder decoder(out);
    const int e = decoder.Open(path);
    rate = out.rate;
    channels = out.channels;
    return e;
}

int DecodeFile(const std::string& path, DecodedAudio& out) {
    av_log_set_level(AV_LOG_QUIET);
    Decoder decoder(out);
    const int e = decoder.Open(path);
    if (e != BASS_OK) {
        out = DecodedAudio{};
        return e;
    }
    decoder.Run();
    return BASS_OK;
}

}  // namespace platform::audio
