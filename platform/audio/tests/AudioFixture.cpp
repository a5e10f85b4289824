/*
 * Synthesizes interleaved 16-bit PCM and writes it to disk, either encoded through FFmpeg or as a
 * plain WAVE file. Tone and ClickTrack start from the zeroed buffer that Silence sizes and write
 * their samples into it. Encoding cuts the PCM into frames of the codec's size, converts them to
 * its sample format, and muxes the packets as soon as the encoder gives them out. The FFmpeg
 * objects of one encode share a single owner, so a failing step can simply throw.
 */
#include "platform/audio/tests/AudioFixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace testing_support {
namespace {

// FFmpeg reports errors as negative numbers; zero and positive results, such as a count of
// converted samples, pass.
void Check(int r, const char* what) {
    if (r < 0)
        throw std::runtime_error(std::string("audio fixture: ") + what + " failed (" + std::to_string(r) + ")");
}

// Owns the FFmpeg objects of one encode. The pointers start null and are filled step by step; the
// free functions accept null, so a throw halfway releases just what has been created.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&swr);
        avcodec_free_context(&codec);
        // Freeing the format context does not close a file opened with avio_open, so pb is closed
        // first, while the context still leads to it.
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Moves finished packets from the encoder to the file. EAGAIN means that the encoder wants
    // more input, EOF that it has been flushed and is empty; both end the loop normally. The
    // writer takes over the packet's data, which leaves the packet blank for the next turn.
    void Drain() {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            Check(r, "encode");
            // Packets are stamped in the codec's time base, but writing the header may have given
            // the stream another one.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            Check(av_interleaved_write_frame(format, packet), "write");
        }
    }
};

}  // namespace

Pcm Silence(double seconds, int rate, int channels) {
    Pcm pcm{rate, channels, {}};
    // Rounds to whole frames before multiplying by the channels, so that a frame is never split:
    // 0.5 s at 44100 Hz is 22050 frames, 44100 samples in stereo.
    pcm.samples.assign(static_cast<size_t>(std::llround(seconds * rate)) * static_cast<size_t>(channels), 0);
    return pcm;
}

Pcm Tone(double seconds, double hz, double amplitude, int rate, int channels) {
    Pcm pcm = Silence(seconds, rate, channels);
    for (size_t f = 0; f < pcm.Frames(); ++f) {
        const double v = amplitude * 32767.0 * std::sin(2 * M_PI * hz * static_cast<double>(f) / rate);
        for (int c = 0; c < channels; ++c)
            pcm.samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<std::int16_t>(std::lround(v));
    }
    return pcm;
}

// The rate and channel count of `a` stay as they are and are not compared with those of `b`.
void Append(Pcm& a, const Pcm& b) {
    a.samples.insert(a.samples.end(), b.samples.begin(), b.samples.end());
}

Pcm ClickTrack(double bpm, double seconds, int rate, int channels, size_t firstFrame) {
    Pcm pcm = Silence(seconds, rate, channels);
    const double period = 60.0 / bpm * rate;
    const size_t clickFrames = static_cast<size_t>(rate / 100);  // 10 ms
    for (int beat = 0;; ++beat) {
        // Each start is computed from the beat number, not from the previous start, so rounding
        // does not add up. At 128 bpm and 44100 Hz the period is 20671.875 frames: beat 1 starts
        // at 20672, beat 2 at 41344, beat 8 at exactly 165375.
        const auto start = firstFrame + static_cast<size_t>(std::llround(beat * period));
        if (start >= pcm.Frames())
            break;
        for (size_t i = 0; i < clickFrames && start + i < pcm.Frames(); ++i) {
            const double t = static_cast<double>(i) / rate;
            // Over 10 ms the envelope falls to exp(-4), about 2 percent, and the sine completes 15
            // cycles, so the burst ends without a second audible edge.
            const double v = 0.8 * 32767.0 * std::exp(-t * 400.0) * std::sin(2 * M_PI * 1500.0 * t);
            for (int c = 0; c < channels; ++c)
                pcm.samples[(start + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    static_cast<std::int16_t>(std::lround(v));
        }
    }
    return pcm;
}

// An extension other than .mp3 and .ogg, in upper or lower case, gets AAC in an MP4-family
// container. The file is complete only on return, when the trailer is written and the destructor
// has closed it.
void WriteAudioFile(const std::filesystem::path& path, const Pcm& pcm, const FileTags& tags) {
    std::string ext = path.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    av_log_set_level(AV_LOG_ERROR);
    const char* encoderName = ext == ".mp3" ? "libmp3lame" : ext == ".ogg" ? "libvorbis" : "aac";
    const char* formatName = ext == ".mp3" ? "mp3" : ext == ".ogg" ? "ogg" : "ipod";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder)
        throw std::runtime_error(std::string("audio fixture: no encoder ") + encoderName);

    Output out;
    Check(avformat_alloc_output_context2(&out.format, nullptr, formatName, path.c_str()), "output context");
    out.stream = avformat_new_stream(out.format, nullptr);
    out.codec = avcodec_alloc_context3(encoder);
    if (!out.stream || !out.codec)
        throw std::runtime_error("audio fixture: out of memory");
    av_channel_layout_default(&out.codec->ch_layout, pcm.channels);
    out.codec->sample_rate = pcm.rate;
    // Takes the first sample format that the encoder lists; the converter below adapts the 16-bit
    // input to it.
    out.codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    out.codec->bit_rate = pcm.channels * (pcm.rate >= 44100 ? 96000 : 40000);
    // One tick per frame of audio, so a timestamp is simply the number of frames sent before.
    out.codec->time_base = AVRational{1, pcm.rate};
    // Such containers keep the codec's setup data in their own header. The flag must be set before
    // the encoder is opened, and the parameters copied after, because opening produces that data.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(out.codec, encoder, nullptr), "open encoder");
    Check(avcodec_parameters_from_context(out.stream->codecpar, out.codec), "parameters");
    out.stream->time_base = out.codec->time_base;
    // Tags have to be in place before the header is written; an unset one adds no entry.
    if (tags.artist)
        av_dict_set(&out.format->metadata, "artist", tags.artist->c_str(), 0);
    if (tags.title)
        av_dict_set(&out.format->metadata, "title", tags.title->c_str(), 0);
    if (tags.album)
        av_dict_set(&out.format->metadata, "album", tags.album->c_str(), 0);
    Check(avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    Check(avformat_write_header(out.format, nullptr), "header");

    // Rate and layout are equal on both sides, so only the sample format changes and n frames in
    // give n frames out.
    Check(swr_alloc_set_opts2(&out.swr, &out.codec->ch_layout, out.codec->sample_fmt, pcm.rate,
                              &out.codec->ch_layout, AV_SAMPLE_FMT_S16, pcm.rate, 0, nullptr),
          "converter");
    Check(swr_init(out.swr), "converter init");
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    // A frame size of 0 means that the codec sets none. With 1024, 110250 frames make 107 full
    // turns and a last one of 682.
    const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    std::int64_t pts = 0;
    const size_t total = pcm.Frames();
    for (size_t at = 0; at < total; at += static_cast<size_t>(frameSize)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(frameSize), total - at));
        // The encoder may still hold the previous buffer, so each turn drops its reference and
        // allocates anew; this also resets the fields, which are therefore filled in again.
        av_frame_unref(out.frame);
        out.frame->nb_samples = n;
        out.frame->format = out.codec->sample_fmt;
        out.frame->sample_rate = pcm.rate;
        Check(av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout), "layout");
        Check(av_frame_get_buffer(out.frame, 0), "frame buffer");
        const auto* src = reinterpret_cast<const std::uint8_t*>(pcm.samples.data() + at * static_cast<size_t>(pcm.channels));
        Check(swr_convert(out.swr, out.frame->data, n, &src, n), "convert");
        out.frame->pts = pts;
        pts += n;
        Check(avcodec_send_frame(out.codec, out.frame), "send frame");
        out.Drain();
    }
    // A null frame ends the input, so this Drain runs to EOF and collects the packets the encoder
    // held back, which must precede the trailer.
    Check(avcodec_send_frame(out.codec, nullptr), "flush");
    out.Drain();
    Check(av_write_trailer(out.format), "trailer");
}

void WriteWavFile(const std::filesystem::path& path, const Pcm& pcm) {
    std::ofstream out(path, std::ios::binary);
    // WAVE fields are little-endian; writing byte by byte keeps that order on every host.
    auto put32 = [&](std::uint32_t v) {
        const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
        out.write(b, 4);
    };
    auto put16 = [&](std::uint16_t v) {
        const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
        out.write(b, 2);
    };
    const auto dataBytes = static_cast<std::uint32_t>(pcm.samples.size() * 2);
    const auto channels = static_cast<std::uint16_t>(pcm.channels);
    const auto rate = static_cast<std::uint32_t>(pcm.rate);
    out.write("RIFF", 4);
    // The size counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the
    // data chunk's header, then the samples.
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);  // PCM
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(static_cast<std::uint16_t>(channels * 2));
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (std::int16_t v : pcm.samples)
        put16(static_cast<std::uint16_t>(v));
    // A stream error sticks, so this one check also covers the open and the earlier writes.
    if (!out.flush())
        throw std::runtime_error("audio fixture: cannot write " + path.string());
}

}  // namespace testing_support
