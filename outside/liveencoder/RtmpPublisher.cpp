/*
 * Turns raw pictures and samples into an FLV stream and sends it to an RTMP server. Open builds
 * the whole chain (muxer, two encoders, frames, scaler, connection) and ends by writing the
 * header; m_headerWritten then lets the write methods through. Pictures are numbered by their
 * sample time and sound by a running count of samples, and both pass through Encode, which sends
 * the finished packets to the muxer. Finish drains the encoders, writes the trailer and frees
 * everything, after which Open may be called again.
 */
#include "outside/liveencoder/RtmpPublisher.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "outside/liveencoder/ServerProbe.h"

namespace {

std::string AvText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string result = text;
    // The text follows a colon in Describe, hence the small first letter. The cast matters because
    // tolower is undefined for negative char values.
    if (!result.empty()) result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
    return result;
}

std::string Describe(const std::string& what, int code) { return what + ": " + AvText(code); }

// FFmpeg calls this during blocking network work; a non-zero result makes it give up the wait.
int Interrupted(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

}  // namespace

CRtmpPublisher::~CRtmpPublisher() { Free(); }

// May be called at any stage of a half-finished Open, and twice in a row. The connection is closed
// first because avformat_free_context does not close it. The streams belong to m_output and go
// with it. sws_freeContext leaves its pointer as it was, unlike the av*_free calls, so that one is
// cleared by hand. No trailer is written here; that is left to Finish.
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

double CRtmpPublisher::FramesPerSecond() const { return 1e7 / static_cast<double>(m_frameDuration); }

int CRtmpPublisher::KeyFrameInterval() const { return m_video != nullptr ? m_video->gop_size : 0; }

// A failed Open leaves what it has built so far; the next Open, Finish or the destructor frees it.
// Until the header is written, WriteVideo refuses frames and WriteAudio drops samples.
bool CRtmpPublisher::Open(const RtmpTarget& target, const Video& video, std::string& error) {
    Free();
    m_width = video.width;
    m_height = video.height;
    // Keeps the rate between 1 and 120 frames/s. A duration of 0 becomes 83333, so the later
    // divisions by it are sound.
    m_frameDuration = std::clamp<long long>(video.frameDuration, 10000000 / 120, 10000000);
    m_haveOrigin = false;
    m_lastVideoPts = -1;
    m_audioSamples = 0;
    for (auto& channel : m_pending) channel.clear();

    // Where the server is, said plainly when it cannot be reached at all.
    const ServerAddress server = ServerOf(target.connectAddress);
    if (!ProbeServer(server, kNetworkTimeoutSeconds, m_abort, error)) return false;
    const std::string where = server.host + ":" + std::to_string(server.port);

    if (avformat_alloc_output_context2(&m_output, nullptr, "flv", target.connectAddress.c_str()) < 0 ||
        m_output == nullptr) {
        error = "the FLV muxer is missing";
        return false;
    }
    m_output->interrupt_callback.callback = Interrupted;
    // FFmpeg takes a plain void pointer, hence the cast; Interrupted only reads the flag.
    m_output->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&m_abort);

    // Video: H.264 when the library has it, else the FLV's own codec.
    const AVCodec* videoCodec = avcodec_find_encoder_by_name("libx264");
    if (videoCodec == nullptr) videoCodec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (videoCodec == nullptr || audioCodec == nullptr) {
        error = "no video or sound encoder";
        return false;
    }
    // The camera's rate, exactly: the time base is one frame, so the stream's timing
    // information says that rate.
    AVRational frameTime{};
    // A duration of 400000 reduces to 1/25, and the frame rate below is its inverse, 25/1.
    av_reduce(&frameTime.num, &frameTime.den, m_frameDuration, 10000000, INT_MAX);
    // Two seconds in frames: 2e7 / 333333 rounds to 60, and 2e7 / 400000 gives 50.
    const int keyInterval = std::max(1, static_cast<int>(std::lround(2e7 / static_cast<double>(m_frameDuration))));
    m_video = avcodec_alloc_context3(videoCodec);
    m_video->width = video.width;
    m_video->height = video.height;
    m_video->pix_fmt = AV_PIX_FMT_YUV420P;
    m_video->time_base = frameTime;
    m_video->framerate = av_inv_q(frameTime);
    m_video->gop_size = keyInterval;
    m_video->keyint_min = keyInterval;
    // Without B-frames the packets come out in picture order, and no picture waits for a later
    // one.
    m_video->max_b_frames = 0;
    m_video->bit_rate = video.bitrate;
    m_video->rc_max_rate = video.bitrate;
    m_video->rc_buffer_size = video.bitrate;  // a second's worth: the rate holds over any second
    // Must be set before avcodec_open2: the encoder then puts its headers in extradata, from where
    // the muxer writes them at the start of the stream.
    if ((m_output->oformat->flags & AVFMT_GLOBALHEADER) != 0) m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (videoCodec->id == AV_CODEC_ID_H264) {
        av_opt_set(m_video->priv_data, "preset", "ultrafast", 0);
        av_opt_set(m_video->priv_data, "tune", "zerolatency", 0);
        // Key frames every 2 seconds and nowhere else; constant frame rate in the timing.
        const std::string params = "scenecut=0:force-cfr=1:keyint=" + std::to_string(keyInterval) +
                                   ":min-keyint=" + std::to_string(keyInterval);
        av_opt_set(m_video->priv_data, "x264-params", params.c_str(), 0);
    }
    int code = avcodec_open2(m_video, videoCodec, nullptr);
    if (code < 0) {
        error = Describe("the video encoder does not open", code);
        return false;
    }
    m_audio = avcodec_alloc_context3(audioCodec);
    m_audio->sample_rate = kSampleRate;
    m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&m_audio->ch_layout, kChannels);
    m_audio->bit_rate = 64000;
    m_audio->time_base = AVRational{1, kSampleRate};
    if ((m_output->oformat->flags & AVFMT_GLOBALHEADER) != 0) m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(m_audio, audioCodec, nullptr);
    if (code < 0) {
        error = Describe("the sound encoder does not open", code);
        return false;
    }
    // Made after the encoders are open, because the parameters copied below include the extradata
    // that opening fills in.
    m_videoStream = avformat_new_stream(m_output, nullptr);
    m_audioStream = avformat_new_stream(m_output, nullptr);
    if (m_videoStream == nullptr || m_audioStream == nullptr ||
        avcodec_parameters_from_context(m_videoStream->codecpar, m_video) < 0 ||
        avcodec_parameters_from_context(m_audioStream->codecpar, m_audio) < 0) {
        error = "the streams cannot be made";
        return false;
    }
    // Only a wish: avformat_write_header may choose another time base, which is why Encode
    // rescales each packet.
    m_videoStream->time_base = m_video->time_base;
    m_videoStream->avg_frame_rate = m_video->framerate;
    m_audioStream->time_base = m_audio->time_base;

    m_picture = av_frame_alloc();
    m_sound = av_frame_alloc();
    m_packet = av_packet_alloc();
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = video.width;
    m_picture->height = video.height;
    m_sound->format = AV_SAMPLE_FMT_FLTP;
    // The encoder takes sound in blocks of its own frame size; 1024 stands in when it names none.
    m_sound->nb_samples = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    av_channel_layout_copy(&m_sound->ch_layout, &m_audio->ch_layout);
    m_sound->sample_rate = kSampleRate;
    if (av_frame_get_buffer(m_picture, 0) < 0 || av_frame_get_buffer(m_sound, 0) < 0) {
        error = "out of memory";
        return false;
    }
    // The scaler keeps the size and changes only the pixel format, from bytes in blue, green, red
    // order to planar YUV.
    m_scaler = sws_getContext(video.width, video.height, AV_PIX_FMT_BGR24, video.width, video.height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr) {
        error = "the picture converter cannot be made";
        return false;
    }

    // The address's application and stream go as they are: the stream part may hold slashes.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_app", target.application.c_str(), 0);
    av_dict_set(&options, "rtmp_playpath", target.stream.c_str(), 0);
    av_dict_set(&options, "rtmp_live", "live", 0);
    // The option counts microseconds, so 5 seconds is passed as 5000000.
    av_dict_set(&options, "rw_timeout", std::to_string(kNetworkTimeoutSeconds * 1000000).c_str(), 0);
    code = avio_open2(&m_output->pb, target.connectAddress.c_str(), AVIO_FLAG_WRITE, &m_output->interrupt_callback,
                      &options);
    av_dict_free(&options);
    if (code < 0) {
        // The server answered (the probe got through): it did not take the application.
        error = m_abort ? "stopped" : Describe("the server at " + where + " refused application " + target.application, code);
        return false;
    }
    code = avformat_write_header(m_output, nullptr);
    if (code < 0) {
        error = Describe("the server at " + where + " did not take the stream", code);
        return false;
    }
    m_headerWritten = true;
    return true;
}

// One frame in may give no packet or several, so packets are read until the encoder wants more
// input (EAGAIN) or is drained (EOF). A null frame starts the draining. With a codec time base of
// 1/25 and a stream in milliseconds, pts 3 becomes 120. av_interleaved_write_frame takes over the
// packet's data and leaves m_packet blank for the next turn.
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

// Sends whole blocks and keeps the rest: with blocks of 1024, 2500 pending samples give two blocks
// and leave 452. With `flush` those go out too, filled up with 572 zeros. Both channels must hold
// equally many samples, since only the first one's length is tested.
bool CRtmpPublisher::EncodeSound(bool flush, std::string& error) {
    const size_t size = static_cast<size_t>(m_sound->nb_samples);
    while (m_pending[0].size() >= size || (flush && !m_pending[0].empty())) {
        // The encoder may still hold a reference to the last block's buffer; this gives the frame
        // its own copy before it is overwritten.
        if (av_frame_make_writable(m_sound) < 0) {
            error = "out of memory";
            return false;
        }
        const size_t count = std::min(size, m_pending[0].size());
        for (int channel = 0; channel < kChannels; ++channel) {
            auto* plane = reinterpret_cast<float*>(m_sound->data[channel]);
            std::vector<float>& pending = m_pending[channel];
            std::copy_n(pending.begin(), count, plane);
            std::fill(plane + count, plane + size, 0.0f);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
        }
        // Counted in samples, matching the sound encoder's 1/44100 time base.
        m_sound->pts = m_audioSamples;
        m_audioSamples += static_cast<int64_t>(size);
        if (!Encode(m_audio, m_audioStream, m_sound, error)) return false;
    }
    return true;
}

bool CRtmpPublisher::WriteAudio(const int16_t* samples, int frames, std::string& error) {
    if (!m_headerWritten) return true;
    for (int channel = 0; channel < kChannels; ++channel) {
        std::vector<float>& pending = m_pending[channel];
        // Splits the channels and scales to -1 up to just under 1: -32768 becomes -1.0 and 16384
        // becomes 0.5.
        for (int i = 0; i < frames; ++i) pending.push_back(static_cast<float>(samples[i * kChannels + channel]) / 32768.0f);
    }
    return EncodeSound(false, error);
}

bool CRtmpPublisher::WriteSilenceToVideo(std::string& error) {
    if (!m_headerWritten || m_lastVideoPts < 0) return true;
    // The end of the last picture in samples: at 333333 units a frame, picture 0 ends at 1470 and
    // picture 29 at 44100. Working from the start of the stream each time keeps rounding errors
    // from adding up. Samples already encoded or pending are subtracted, so only the gap is
    // filled.
    const auto target = static_cast<int64_t>(
        std::llround(static_cast<double>(m_lastVideoPts + 1) * static_cast<double>(m_frameDuration) * kSampleRate / 1e7));
    const int64_t have = m_audioSamples + static_cast<int64_t>(m_pending[0].size());
    if (target > have)
        for (auto& channel : m_pending) channel.insert(channel.end(), static_cast<size_t>(target - have), 0.0f);
    return EncodeSound(false, error);
}

bool CRtmpPublisher::WriteVideo(const unsigned char* pixels, bool bottomUp, double sampleTime, std::string& error) {
    if (!m_headerWritten) {
        error = "the stream is not open";
        return false;
    }
    if (!m_haveOrigin) {
        m_haveOrigin = true;
        m_origin = sampleTime;
    }
    // The frame's place on the stream's frame grid, from its own time.
    const auto index = static_cast<int64_t>(
        std::llround((sampleTime - m_origin) * 1e7 / static_cast<double>(m_frameDuration)));
    // Dropping the picture counts as success; a false here would make the caller reconnect.
    if (index <= m_lastVideoPts) return true;  // its slot is taken: never a step back
    if (av_frame_make_writable(m_picture) < 0) {
        error = "out of memory";
        return false;
    }
    const int stride = (m_width * 3 + 3) & ~3;
    // A bottom-up picture is read from its last row upwards.
    const uint8_t* source[1] = {bottomUp ? pixels + static_cast<ptrdiff_t>(stride) * (m_height - 1) : pixels};
    const int strides[1] = {bottomUp ? -stride : stride};
    sws_scale(m_scaler, source, strides, 0, m_height, m_picture->data, m_picture->linesize);
    m_picture->pts = index;
    m_lastVideoPts = index;
    return Encode(m_video, m_videoStream, m_picture, error);
}

bool CRtmpPublisher::Finish(std::string& error) {
    bool ok = true;
    if (m_headerWritten) {
        // The sound left in m_pending has to be encoded before the sound encoder is drained, as it
        // takes no frames afterwards.
        ok = Encode(m_video, m_videoStream, nullptr, error) && EncodeSound(true, error) &&
             Encode(m_audio, m_audioStream, nullptr, error);
        // Written even when draining failed, because a written header needs its trailer call to
        // release the muxer's own data. The first error is the one kept.
        const int code = av_write_trailer(m_output);
        if (ok && code < 0) {
            error = Describe("the stream did not end cleanly", code);
            ok = false;
        }
    }
    // Clears m_headerWritten as well, so a second Finish does nothing and returns true.
    Free();
    return ok;
}
