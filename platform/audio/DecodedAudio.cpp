#include "platform/audio/DecodedAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>

#include "platform/audio/Bass.h"
#include "platform/audio/BoundedFileInput.h"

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
        if (!m_input.Open(path))
            return BASS_ERROR_FILEOPEN;
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw)
            return BASS_ERROR_MEM;
        raw->pb = m_input.Context();
        // The headers may hold tags with pictures; after them, every stretch without a
        // packet is bounded.
        m_input.Allow(kHeaderBytes);
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
            return BASS_ERROR_FILEOPEN;  // it freed the context
        m_format.reset(raw);
        m_input.Allow(kBytesWithoutPacket);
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

    // The length the headers give in seconds (a frame count, a container's duration, or
    // failing those an estimate from the bit rate and the file's size); 0 when none.
    double DeclaredSeconds(bool* estimated) const {
        const AVStream* stream = m_format->streams[m_stream];
        *estimated = m_format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
            return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (m_format->duration > 0 && m_format->duration != AV_NOPTS_VALUE)
            return static_cast<double>(m_format->duration) / AV_TIME_BASE;
        return 0;
    }

    // Whether the stream's packets last longer than `seconds`, read without decoding; stops
    // reading as soon as they do. Leaves the file read: decode with another Decoder.
    bool PacketsLastLonger(double seconds) {
        const AVStream* stream = m_format->streams[m_stream];
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        if (!packet)
            return false;
        const double unit = av_q2d(stream->time_base);
        double total = 0;
        m_input.Allow(kBytesWithoutPacket);
        while (av_read_frame(m_format.get(), packet.get()) >= 0) {
            m_input.Allow(kBytesWithoutPacket);
            if (packet->stream_index == m_stream && packet->duration > 0)
                total += static_cast<double>(packet->duration) * unit;
            av_packet_unref(packet.get());
            if (total > seconds)
                return true;
        }
        return false;
    }

    // Decodes everything after Open. A damaged stretch is skipped; a failure part way
    // keeps what was decoded before it. With `maxFrames` > 0, decoding stops as soon as
    // more are decoded, and the samples are dropped (tooLong).
    void Run(std::uint64_t maxFrames = 0) {
        m_maxFrames = maxFrames;
        const AVStream* stream = m_format->streams[m_stream];
        if (stream->duration > 0) {
            double seconds = stream->duration * av_q2d(stream->time_base);
            if (maxFrames > 0)
                seconds = std::min(seconds, static_cast<double>(maxFrames) / m_out.rate);
            if (seconds > 0 && seconds < 24 * 3600)
                m_out.samples.reserve(static_cast<size_t>((seconds + 1) * m_out.rate) * m_out.channels);
        }

        m_frame.reset(av_frame_alloc());
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        if (!m_frame || !packet)
            return;
        bool failed = false;
        m_input.Allow(kBytesWithoutPacket);
        while (!failed && av_read_frame(m_format.get(), packet.get()) >= 0) {
            m_input.Allow(kBytesWithoutPacket);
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
        if (m_out.tooLong) {
            std::vector<std::int16_t>().swap(m_out.samples);
            return;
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
        // The padding at the end is cut only afterwards: a stream that passes the limit by
        // less than its last frame is still let through here.
        if (m_maxFrames > 0 && m_out.Frames() > m_maxFrames + static_cast<std::uint64_t>(frame.nb_samples)) {
            m_out.tooLong = true;
            return BASS_ERROR_MEM;
        }
        return BASS_OK;
    }

    // What may be read for the headers (tags with pictures included), and then between two
    // packets: a stretch longer than that without a frame (a hole, junk) ends the input,
    // as the parser would otherwise gather it all in memory looking for the next frame.
    static constexpr std::int64_t kHeaderBytes = 64 << 20;
    static constexpr std::int64_t kBytesWithoutPacket = 8 << 20;

    DecodedAudio& m_out;
    BoundedFileInput m_input;  // outlives the format context that reads it
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecFreer> m_codec;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    std::unique_ptr<SwrContext, SwrFreer> m_swr;
    int m_stream = -1;
    std::uint64_t m_maxFrames = 0;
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

int DecodeFile(const std::string& path, DecodedAudio& out, double maxSeconds) {
    av_log_set_level(AV_LOG_QUIET);
    if (maxSeconds > 0) {
        // A second's slack over the limit for the padding that packets count and decoding
        // drops: what is that close is decided by decoding it.
        const double slack = 1.0;
        DecodedAudio probed;
        Decoder probe(probed);
        if (const int e = probe.Open(path); e != BASS_OK) {
            out = DecodedAudio{};
            return e;
        }
        bool estimated = false;
        const double declared = probe.DeclaredSeconds(&estimated);
        // An estimate from the bit rate is only a guess for a file of varying bit rate:
        // it alone refuses only far past the limit.
        if (declared > (estimated ? 2 * maxSeconds : maxSeconds + slack) ||
            probe.PacketsLastLonger(maxSeconds + slack)) {
            out = DecodedAudio{};
            out.rate = probed.rate;
            out.channels = probed.channels;
            out.tooLong = true;
            return BASS_OK;
        }
    }
    Decoder decoder(out);
    const int e = decoder.Open(path);
    if (e != BASS_OK) {
        out = DecodedAudio{};
        return e;
    }
    decoder.Run(maxSeconds > 0 ? static_cast<std::uint64_t>(maxSeconds * out.rate) : 0);
    return BASS_OK;
}

}  // namespace platform::audio
