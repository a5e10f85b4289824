/*
 * Encodes BGR pictures and 16-bit samples with FFmpeg and interleaves the packets into an AVI or
 * MP3 file. Open builds everything in a local State and moves it to m_state only after the header
 * has been flushed, so a non-null m_state means an open file. WriteVideo and WriteAudio feed the
 * encoders, Drain hands their packets to the muxer, and FlushSecondly pushes the result to disk.
 * Finish empties the encoders, writes the trailer and drops the State; without it the file is
 * closed with no trailer.
 */
#include "outside/captureengine/MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "outside/captureengine/AudioCapture.h"
#include "outside/captureengine/AviHeaderPatcher.h"

namespace {

std::string AvText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's free functions take the address of a pointer in order to null it; these deleters give
// them their own copy.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FormatFree {
    void operator()(AVFormatContext* f) const {
        // Freeing the format context does not close its output, so that is done first, unless the
        // format manages its own output.
        if (f->pb != nullptr && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

}  // namespace

// All that exists while a file is open. Members are destroyed in reverse order, so the encoders
// and frames go before the format context, which closes the file.
struct CMediaFile::State {
    std::unique_ptr<AVFormatContext, FormatFree> format;
    std::unique_ptr<AVCodecContext, CodecFree> video;
    std::unique_ptr<AVCodecContext, CodecFree> audio;
    // Both streams belong to `format` and are freed with it.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    std::unique_ptr<SwsContext, ScaleFree> scale;
    std::unique_ptr<AVFrame, FrameFree> picture;
    std::unique_ptr<AVFrame, FrameFree> sound;
    std::unique_ptr<AVPacket, PacketFree> packet;
    // Holds the rest that does not fill an encoder frame until the next call or Finish.
    std::vector<std::int16_t> pending;  // interleaved samples not yet encoded
    // Starts at -1 so that index 0 is accepted. The headers get this plus one as the video length:
    // a last index of 9 means 10 frames, skipped ones included.
    long long lastIndex = -1;
    // Sample frames sent to the encoder so far, padding included; it is also the time stamp of the
    // next sound frame.
    long long audioPts = 0;
    std::chrono::steady_clock::time_point lastFlush = std::chrono::steady_clock::now();
    CAviHeaderPatcher headers;  // an AVI file's sizes kept current at each flush
    // The height as given to Open, before rounding to even; WriteVideo needs it to find the top
    // line of a bottom-up picture.
    int sourceHeight = 0;
};

CMediaFile::CMediaFile() = default;

// Defined here because State is a complete type only in this file.
CMediaFile::~CMediaFile() = default;

bool CMediaFile::IsOpen() const { return m_state != nullptr; }

// Works in stages: container, video encoder, sound encoder, and the output file last. Each early
// return destroys the local State, which frees what was made so far and leaves the object closed.
bool CMediaFile::Open(const std::string& path, Kind kind, const Video& video, std::string& error, bool* missingCodec) {
    m_state.reset();
    if (missingCodec != nullptr) *missingCodec = false;
    auto missing = [missingCodec] {
        if (missingCodec != nullptr) *missingCodec = true;
    };
    m_videoFrames = m_audioFrames = 0;
    auto state = std::make_unique<State>();
    const char* container = kind == Kind::Avi ? "avi" : "mp3";
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, container, nullptr) < 0 || format == nullptr) {
        error = std::string("The FFmpeg libraries cannot write ") + (kind == Kind::Avi ? "AVI" : "MP3") + " files.";
        return false;
    }
    // The State owns the context from here; `format` stays as a plain alias for the rest of the
    // method.
    state->format.reset(format);

    if (kind == Kind::Avi) {
        // The lower limit of 2 keeps the rounding to even below from giving zero. The longest
        // frame time, 100000000 units of 100 ns, is 10 seconds.
        if (video.width < 2 || video.height < 2 || video.frameDuration < 1 || video.frameDuration > 100000000) {
            error = "The camera's picture has no size the recording can take.";
            return false;
        }
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        if (codec == nullptr) {
            missing();
            error = "The Motion JPEG video encoder is missing from the FFmpeg libraries.";
            return false;
        }
        state->video.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = state->video.get();
        // The pixel format halves the colour planes both ways, so the sizes are made even: 641 x
        // 481 becomes 640 x 480, and the scaler fits the picture to it.
        c->width = video.width & ~1;
        c->height = video.height & ~1;
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        // The camera's own rate, exactly (29.97 stays 29.97).
        AVRational frameTime{};
        // Reduces the frame time to a fraction of a second: 400000 becomes 1/25. One tick of the
        // time base is therefore one frame, and WriteVideo can use the frame index as the time
        // stamp.
        av_reduce(&frameTime.num, &frameTime.den, video.frameDuration, 10000000, INT_MAX);
        c->time_base = frameTime;
        c->framerate = av_inv_q(frameTime);
        // Asks for constant quality instead of a bit rate; WriteVideo repeats the value on each
        // picture.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 4;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int result = avcodec_open2(c, codec, nullptr);
        if (result < 0) {
            error = "The Motion JPEG video encoder does not start: " + AvText(result) + ".";
            return false;
        }
        state->videoStream = avformat_new_stream(format, nullptr);
        if (state->videoStream == nullptr) {
            error = "The AVI file cannot take a video stream.";
            return false;
        }
        state->videoStream->time_base = c->time_base;
        state->videoStream->avg_frame_rate = c->framerate;
        // Copied after the encoder is open, since opening can fill in data that the header needs.
        avcodec_parameters_from_context(state->videoStream->codecpar, c);
        state->sourceHeight = video.height;
        state->scale.reset(sws_getContext(video.width, video.height, AV_PIX_FMT_BGR24, c->width, c->height,
                                          AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        state->picture.reset(av_frame_alloc());
        if (!state->scale || !state->picture) {
            error = "Out of memory for the video.";
            return false;
        }
        state->picture->format = c->pix_fmt;
        state->picture->width = c->width;
        state->picture->height = c->height;
        // One buffer serves all pictures; WriteVideo makes sure that it may be overwritten.
        if (av_frame_get_buffer(state->picture.get(), 0) < 0) {
            error = "Out of memory for the video.";
            return false;
        }
    }

    const AVCodecID audioId = kind == Kind::Avi ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_MP3;
    const AVCodec* audioCodec = avcodec_find_encoder(audioId);
    if (audioCodec == nullptr) {
        missing();
        error = kind == Kind::Avi ? "The PCM sound encoder is missing from the FFmpeg libraries."
                                  : "The MP3 encoder (libmp3lame) is missing from the FFmpeg libraries.";
        return false;
    }
    state->audio.reset(avcodec_alloc_context3(audioCodec));
    AVCodecContext* a = state->audio.get();
    a->sample_rate = CAudioCapture::kRate;
    av_channel_layout_default(&a->ch_layout, CAudioCapture::kChannels);
    // PCM takes interleaved samples and the MP3 encoder one plane per channel; EncodeAudioFrames
    // handles the two layouts by this field.
    a->sample_fmt = kind == Kind::Avi ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    a->time_base = AVRational{1, CAudioCapture::kRate};
    if (kind == Kind::Mp3) a->bit_rate = 128000;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(a, audioCodec, nullptr);
    if (result < 0) {
        error = (kind == Kind::Avi ? std::string("The PCM sound encoder") : std::string("The MP3 encoder (libmp3lame)")) +
                " does not start: " + AvText(result) + ".";
        return false;
    }
    state->audioStream = avformat_new_stream(format, nullptr);
    if (state->audioStream == nullptr) {
        error = "The file cannot take a sound stream.";
        return false;
    }
    state->audioStream->time_base = a->time_base;
    avcodec_parameters_from_context(state->audioStream->codecpar, a);
    state->sound.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->sound || !state->packet) {
        error = "Out of memory for the sound.";
        return false;
    }

    // The file protocol always: a path is never read as another protocol's address.
    const std::string address = "file:" + path;
    // The file is opened only after the encoders have started, so a missing or failing encoder
    // leaves an existing file at `path` untouched.
    result = avio_open(&format->pb, address.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
        format->pb = nullptr;
        error = "The file \"" + path + "\" cannot be written: " + AvText(result) + ".";
        return false;
    }
    result = avformat_write_header(format, nullptr);
    // The header may still sit in FFmpeg's buffer. The flush forces it out, and a full disk then
    // shows in the error field rather than in the result of the header call.
    if (result >= 0) {
        avio_flush(format->pb);
        result = format->pb->error;
    }
    if (result < 0) {
        // Nothing of a file whose header did not reach the disk (a full disk) is left.
        error = "The file \"" + path + "\" cannot be written: " + AvText(result) + ".";
        // Closes and nulls the output before the file is removed, so that FormatFree does not
        // close it a second time.
        avio_closep(&format->pb);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return false;
    }
    if (kind == Kind::Avi) state->headers.Open(path);
    m_state = std::move(state);
    return true;
}

// Takes packets from an encoder until it wants more input (EAGAIN) or, after the null frame sent
// by Finish, has no more to give (EOF). Both are the normal end and count as success.
bool CMediaFile::Drain(AVCodecContext* codec, AVStream* stream, std::string& error) {
    AVPacket* packet = m_state->packet.get();
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) {
            error = "The encoder failed: " + AvText(got) + ".";
            return false;
        }
        // Writing the header may have changed the stream's time base, so time stamps are converted
        // from the encoder's ticks to the stream's.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and holds it until the other stream has caught
        // up; the unref afterwards leaves the packet blank for the next round.
        const int written = av_interleaved_write_frame(m_state->format.get(), packet);
        av_packet_unref(packet);
        if (written < 0) {
            error = "The file cannot be written: " + AvText(written) + ".";
            return false;
        }
    }
}

// Runs after each write and has no timer of its own: while neither pictures nor sound arrive,
// nothing is flushed.
void CMediaFile::FlushSecondly() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_state->lastFlush < std::chrono::seconds(1)) return;
    m_state->lastFlush = now;
    // A null packet makes the muxer write out its interleaving queue; without it the last packets
    // would stay in memory however often the output is flushed.
    av_interleaved_write_frame(m_state->format.get(), nullptr);  // what waits to be interleaved
    AVIOContext* pb = m_state->format->pb;
    avio_flush(pb);
    // Everything sent is on disk now: the headers say so, so that a file cut off before
    // its trailer (a killed program, a full disk) still has its length.
    if (pb->error >= 0 && m_state->video)
        m_state->headers.Update(static_cast<std::uint64_t>(avio_tell(pb)),
                                {static_cast<std::uint32_t>(m_state->lastIndex + 1),
                                 static_cast<std::uint32_t>(m_state->audioPts)});
}

// Scales one picture into the shared frame and encodes it. True also means that the picture was
// skipped: no open file, no video stream, or an index that is not new.
bool CMediaFile::WriteVideo(const std::uint8_t* frame, int stride, bool bottomUp, long long index,
                            std::string& error) {
    if (!m_state || !m_state->video) return true;
    // The encoder's time stamps have to rise, so a second picture for the same index is left out.
    if (index <= m_state->lastIndex) return true;
    AVFrame* picture = m_state->picture.get();
    // The encoder may still hold a reference to the last picture's buffer; in that case the frame
    // gets a new one instead of changing data in use.
    if (av_frame_make_writable(picture) < 0) {
        error = "Out of memory for the video.";
        return false;
    }
    const int sourceHeight = m_state->sourceHeight;
    // A bottom-up picture is read from its last stored line with a negative stride. With a stride
    // of 1920 and 480 lines, reading starts at byte 1920 * 479 = 919680 and goes back 1920 bytes a
    // line.
    const std::uint8_t* first = bottomUp ? frame + static_cast<std::ptrdiff_t>(stride) * (sourceHeight - 1) : frame;
    const int lines[1] = {bottomUp ? -stride : stride};
    const std::uint8_t* planes[1] = {first};
    sws_scale(m_state->scale.get(), planes, lines, 0, sourceHeight, picture->data, picture->linesize);
    picture->pts = index;
    picture->quality = m_state->video->global_quality;
    m_state->lastIndex = index;
    const int sent = avcodec_send_frame(m_state->video.get(), picture);
    if (sent < 0) {
        error = "The video encoder failed: " + AvText(sent) + ".";
        return false;
    }
    ++m_videoFrames;
    if (!Drain(m_state->video.get(), m_state->videoStream, error)) return false;
    FlushSecondly();
    return true;
}

// Cuts `pending` into encoder frames. Without `flush` an incomplete rest stays for the next call;
// with it, the rest goes out as a short or padded last frame.
bool CMediaFile::EncodeAudioFrames(bool flush, std::string& error) {
    AVCodecContext* a = m_state->audio.get();
    const int channels = CAudioCapture::kChannels;
    // PCM takes any count; the MP3 encoder its frame size.
    const int size = a->frame_size > 0 ? a->frame_size : 1024;
    std::vector<std::int16_t>& pending = m_state->pending;
    // Counts single samples, not frames, so a stereo frame adds two.
    size_t used = 0;
    // With a frame size of 1152 in stereo, one round takes 2304 samples. Of 6000 pending, two
    // rounds use 4608 and 1392 stay; with `flush` a third round takes those as 696 frames.
    while (pending.size() - used >= static_cast<size_t>(size) * channels || (flush && pending.size() > used)) {
        const int frames = static_cast<int>(std::min<size_t>((pending.size() - used) / channels, size));
        AVFrame* sound = m_state->sound.get();
        // Lets go of the last buffer, which the encoder may still be reading, and clears the
        // fields, so format, rate and layout are set again each round.
        av_frame_unref(sound);
        sound->format = a->sample_fmt;
        sound->sample_rate = a->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &a->ch_layout);
        // The MP3 encoder wants whole frames: the last one is padded with silence.
        sound->nb_samples = a->frame_size > 0 ? size : frames;
        if (av_frame_get_buffer(sound, 0) < 0) {
            error = "Out of memory for the sound.";
            return false;
        }
        const std::int16_t* from = pending.data() + used;
        if (a->sample_fmt == AV_SAMPLE_FMT_S16) {
            // Zeroed over the full length first, so that what the copy does not fill is silence.
            std::memset(sound->data[0], 0, static_cast<size_t>(sound->nb_samples) * channels * 2);
            std::memcpy(sound->data[0], from, static_cast<size_t>(frames) * channels * 2);
        } else {
            // Splits the interleaved samples into one plane per channel.
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<std::int16_t*>(sound->data[c]);
                std::memset(plane, 0, static_cast<size_t>(sound->nb_samples) * 2);
                for (int i = 0; i < frames; ++i) plane[i] = from[i * channels + c];
            }
        }
        sound->pts = m_state->audioPts;
        m_state->audioPts += sound->nb_samples;
        used += static_cast<size_t>(frames) * channels;
        const int sent = avcodec_send_frame(a, sound);
        if (sent < 0) {
            error = "The sound encoder failed: " + AvText(sent) + ".";
            return false;
        }
        if (!Drain(a, m_state->audioStream, error)) return false;
    }
    // Removed once after the loop, so the rest is moved to the front a single time.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

bool CMediaFile::WriteAudio(const std::int16_t* samples, int frames, std::string& error) {
    if (!m_state) return true;
    m_state->pending.insert(m_state->pending.end(), samples, samples + static_cast<size_t>(frames) * CAudioCapture::kChannels);
    // Counts the frames handed in, without the padding of the last encoder frame.
    m_audioFrames += frames;
    if (!EncodeAudioFrames(false, error)) return false;
    FlushSecondly();
    return true;
}

// Carries on after a failure, so that the encoders are still emptied and the trailer attempted;
// `ok` remembers that something went wrong.
bool CMediaFile::Finish(std::string& error) {
    if (!m_state) return true;
    bool ok = EncodeAudioFrames(true, error);
    for (auto [codec, stream] : {std::pair{m_state->video.get(), m_state->videoStream},
                                 std::pair{m_state->audio.get(), m_state->audioStream}}) {
        if (codec == nullptr) continue;
        // A null frame tells the encoder that no more input comes, and Drain then collects what it
        // held back.
        avcodec_send_frame(codec, nullptr);
        // Drain stands before `ok` so that it runs even when an earlier step has failed.
        ok = Drain(codec, stream, error) && ok;
    }
    // Comes after both encoders are drained, because no packet can follow the trailer.
    const int trailer = av_write_trailer(m_state->format.get());
    if (trailer < 0 && ok) {
        error = "The file cannot be finished: " + AvText(trailer) + ".";
        ok = false;
    }
    // A reference to the context's own pointer: closing nulls it there, and FormatFree finds
    // nothing left to close.
    AVIOContext*& pb = m_state->format->pb;
    if (pb != nullptr) {
        // The last bytes leave the buffer here, so a disk that fills up at the very end is
        // noticed.
        avio_flush(pb);
        if (pb->error < 0 && ok) {
            error = "The file cannot be finished: " + AvText(pb->error) + ".";
            ok = false;
        }
        if (avio_closep(&pb) < 0 && ok) {
            error = "The file cannot be closed.";
            ok = false;
        }
    }
    // Dropped even after a failure; a further Finish then does nothing and returns true.
    m_state.reset();
    return ok;
}
