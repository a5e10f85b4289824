// End to end: the engine starts the real live encoder, which publishes the test camera to a
// real RTMP server (nginx with Debian's RTMP module, started here on a free port with a
// private configuration), and the stream is read back with the FFmpeg libraries.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/BroadcastEngine.h"
#include "jovixserv/app/BroadcastFailure.h"
#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/pipeline/tests/ProgramRunner.h"
#include "outside/captureengine/tests/VideoProbe.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "testing/LoopbackPort.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"

// Broadcasts through the engine and its live encoder and checks what a separate RTMP reader gets
// back, or which reason a failed start gives. Tests that need a server write its address to the
// broadcast host setting before Start and build the engine inside a COM apartment. ReadStream runs
// on a second thread while the test thread serves messages in PumpUntil, and the two meet in a
// ReadBack. Two tests read with the ffmpeg program instead, to measure the sound and the timing.
// The environment declared here is handed to nginx when RtmpServer spawns it.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kNginx[] = "/usr/sbin/nginx";
// Tests that need the server skip themselves when either of these two files is absent; the failure
// test leaves out only its server part.
constexpr char kRtmpModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

// Probes by making a real TCP connection to the loopback address and closing it at once. Nothing
// is sent, so it only shows that something listens on the port, not that RTMP works there.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// nginx in the foreground with its own folder and configuration, ended with the test.
class RtmpServer {
public:
    // `application`: the one RTMP application the server has.
    explicit RtmpServer(const fs::path& dir, std::string application = "mogulus")
        : m_dir(dir), m_application(std::move(application)), m_port(testing_support::UnusedLoopbackPort()) {
        // Runs in the body because it needs the folder, application and port already set. The port
        // is chosen once, so a later Launch listens on the same one and addresses built from
        // Port() stay valid.
        Launch();
    }
    // Starts it again on the same port after Kill.
    void Launch() {
        const fs::path dir = m_dir;
        // The log folder must exist before nginx starts, since nginx does not create missing
        // parent folders for its error log.
        fs::create_directories(dir / "logs");
        const fs::path config = dir / "nginx.conf";
        // The temporary stream closes at the end of this statement, so the whole configuration is
        // on disk before nginx reads it. "daemon off" keeps the spawned process itself as the
        // server, and "master_process off" leaves no workers, so killing m_pid ends all of it.
        std::ofstream(config) << "daemon off;\nmaster_process off;\npid " << (dir / "nginx.pid").string()
                              << ";\nerror_log " << (dir / "logs" / "error.log").string() << " info;\nload_module "
                              << kRtmpModule << ";\nevents { worker_connections 64; }\n"
                              << "rtmp { server { listen 127.0.0.1:" << m_port
                              << "; application " << m_application << " { live on; record off; } } }\n";
        // These are named, writable strings because argv takes char*, and they must stay alive
        // until posix_spawn returns.
        std::string prefix = dir.string() + "/";
        std::string configText = config.string();
        std::string errorLog = (dir / "logs" / "error.log").string();
        // "-e" sets the error log for messages nginx writes before it has read the configuration;
        // without it they would go to the path built into nginx.
        char* argv[] = {const_cast<char*>(kNginx), const_cast<char*>("-p"), prefix.data(), const_cast<char*>("-e"),
                        errorLog.data(), const_cast<char*>("-c"), configText.data(), nullptr};
        // A failed spawn leaves -1, which makes the wait below end at once, Running() false and
        // Kill() do nothing.
        if (posix_spawn(&m_pid, kNginx, nullptr, nullptr, argv, environ) != 0) m_pid = -1;
        // Waits until the port answers, at most 500 rounds of 10 ms, about 5 s. Running out of
        // rounds is not reported here, so callers check Running() afterwards.
        for (int i = 0; i < 500 && m_pid > 0 && !Accepts(m_port); ++i) usleep(10000);
    }
    ~RtmpServer() { Kill(); }
    // The server goes away at once, without closing its streams.
    void Kill() {
        // Resetting m_pid makes a second call harmless, which the destructor relies on after a
        // test has already killed the server.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // Reaps the process, so when Kill returns the server is really gone and its port no
            // longer answers.
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    bool Running() const { return m_pid > 0 && Accepts(m_port); }
    int Port() const { return m_port; }

private:
    fs::path m_dir;
    std::string m_application;
    int m_port;
    pid_t m_pid = -1;
};

// Shared by the reader thread and the test thread. Only the two flags are atomic; the counts and
// strings belong to the reader until it is joined, so the test reads them only after join().
struct ReadBack {
    std::atomic<bool> done{false};
    // Set by the test thread to make FFmpeg abandon a blocking call, so that join() cannot hang on
    // a stream that never comes.
    std::atomic<bool> give_up{false};
    int videoFrames = 0;
    int audioPackets = 0;
    std::string codec;
    std::string error;
};

// FFmpeg calls this repeatedly during blocking network work; a non-zero result aborts the
// operation with an error.
int GiveUp(void* flag) { return static_cast<ReadBack*>(flag)->give_up.load() ? 1 : 0; }

// Plays the live stream and decodes its video until `wanted` pictures came out.
void ReadStream(const std::string& url, const std::string& stream, int wanted, ReadBack& result) {
    AVFormatContext* input = avformat_alloc_context();
    // Set before the open, because connecting and waiting for the stream can block too.
    input->interrupt_callback.callback = GiveUp;
    input->interrupt_callback.opaque = &result;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_app", "mogulus", 0);
    // The stream name contains slashes, so application and play path are given apart instead of
    // leaving FFmpeg to split them out of the URL.
    av_dict_set(&options, "rtmp_playpath", stream.c_str(), 0);
    av_dict_set(&options, "rtmp_live", "live", 0);
    // Microseconds, so 20 s for a network read or write, inside the 30 s that PumpUntil waits.
    av_dict_set(&options, "rw_timeout", "20000000", 0);
    // On failure avformat_open_input frees the context itself, so this path has only the options
    // left to release.
    if (avformat_open_input(&input, url.c_str(), nullptr, &options) < 0) {
        av_dict_free(&options);
        result.error = "the stream does not open";
        result.done = true;
        return;
    }
    // The open leaves the options it did not use in the dictionary, so it still has to be freed.
    av_dict_free(&options);
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avformat_find_stream_info(input, nullptr) < 0) result.error = "no stream information";
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVCodecParameters* parameters = input->streams[video]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        // Stored before the decoder is opened, so the name is known even if opening fails.
        result.codec = codec != nullptr ? codec->name : "";
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, parameters);
        if (codec == nullptr || avcodec_open2(decoder, codec, nullptr) < 0) result.error = "no decoder";
    }
    // An earlier error or a missing video stream skips the loop. Otherwise it ends at the wanted
    // count, or when reading fails through end of stream, timeout or give_up; the last case leaves
    // error empty, so tests check the picture count as well.
    while (result.error.empty() && video >= 0 && result.videoFrames < wanted && av_read_frame(input, packet) >= 0) {
        if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++result.audioPackets;
        // One packet may give no picture or several, so the decoder is drained after each. Only
        // 320x240 pictures count, and the total can pass `wanted`, hence the "at least" checks in
        // the tests.
        if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0)
            while (avcodec_receive_frame(decoder, frame) >= 0)
                if (frame->width == 320 && frame->height == 240) ++result.videoFrames;
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    // Comes last, after everything is released, because the test thread stops waiting as soon as
    // it sees it.
    result.done = true;
}

// The real encoder, with a profile template that names the test camera.
fs::path EncoderFolder(const fs::path& dir) {
    const fs::path encoder = dir / "encoder";
    fs::create_directories(encoder);
    // Only the library is linked in; the folder itself belongs to the test, so each test can have
    // its own startup.xml without touching the built encoder.
    fs::create_symlink(fs::path(DEZODU_LIVE_ENCODER_DIR) / "broadcast.dll", encoder / "broadcast.dll");
    // Tests that need another template write this file again after the call, which replaces it
    // whole.
    std::ofstream(encoder / "startup.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<flashmediaencoder_profile><capture><video><device>"
           "Dezodu Test Camera</device></video></capture><output><rtmp><url>rtmp://unused/a/b</url></rtmp></output>"
           "</flashmediaencoder_profile>\n";
    return encoder;
}

// Serves this thread's messages until `done` holds (a guard of 30 s, never a measure).
template <typename F>
void PumpUntil(F done) {
    // 3000 rounds of at most 10 ms each. Running out is silent, so callers check the outcome
    // themselves afterwards.
    for (int i = 0; i < 3000 && !done(); ++i) {
        // Wakes early when a message arrives, so messages are served promptly while `done` is
        // still looked at about every 10 ms.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

TEST(BroadcastEndToEnd, TheTestCameraReachesARealRtmpServer) {
    if (!fs::exists(kNginx) || !fs::exists(kRtmpModule)) GTEST_SKIP() << "nginx with its RTMP module is not installed";
    testing_support::TempDir dir;
    RtmpServer server(dir.Path() / "nginx");
    ASSERT_TRUE(server.Running());
    // Written before Start, which is when the address matters: the failure test changes it between
    // starts of one engine and gets the new host's error.
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(server.Port())).c_str()));

    const fs::path encoder = EncoderFolder(dir.Path());
    CoInitialize(nullptr);
    {
        // The inner block releases the engine before CoUninitialize; a COM object must not outlive
        // its apartment.
        CComPtr<CBroadcastEngine> engine;
        ASSERT_EQ(CreateInstance(&engine, BroadcastTimings{}, encoder), S_OK);

        // The play path is channel, user name, password and a fixed ending. Reserved characters
        // arrive escaped: "an/na" becomes an%2Fna and "p?w" becomes p%3Fw, so a slash in a name
        // cannot be taken for a separator.
        const std::string stream = "chan/username=an%2Fna/password=p%3Fw/isAutoLive=true";
        ReadBack result;
        // Reading blocks, so it has its own thread and this one stays free to serve messages.
        std::thread reader([&] {
            ReadStream("rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/mogulus", stream, 10, result);
        });
        ASSERT_EQ(engine->Start("an/na", "p?w", "chan"), S_OK);
        PumpUntil([&] { return result.done.load(); });
        // Has no effect if the reader has finished; if the wait ran out, it frees the reader from
        // its blocking call so that join() returns.
        result.give_up = true;
        reader.join();
        EXPECT_EQ(engine->Stop(), S_OK);
        EXPECT_EQ(engine->LastExitCode(), 0u) << "the encoder ended on its own after Stop";
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.codec, "h264");
        EXPECT_GE(result.videoFrames, 10);
        EXPECT_GT(result.audioPackets, 0);
    }
    CoUninitialize();
}

// The sound comes from the profile's ALSA capture device: here a device of the test's own
// configuration that plays a 440 Hz tone, heard again in the stream a second reader gets.
TEST(BroadcastEndToEnd, TheSoundComesFromTheAlsaDeviceOfTheProfile) {
    if (!fs::exists(kNginx) || !fs::exists(kRtmpModule)) GTEST_SKIP() << "nginx with its RTMP module is not installed";
    testing_support::TempDir dir;
    {
        // The block closes the file, so the whole tone is written before the encoder can open the
        // device.
        std::ofstream out(dir.Path() / "tone.raw", std::ios::binary);
        // 30 s at 44100 frames per second, each frame the same 16-bit value for left and right:
        // 1,323,000 frames of 4 bytes, 5,292,000 bytes.
        for (int i = 0; i < 44100 * 30; ++i) {
            const auto value = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * i / 44100.0));
            out.write(reinterpret_cast<const char*>(&value), 2);
            out.write(reinterpret_cast<const char*>(&value), 2);
        }
    }
    // XDG_CONFIG_HOME must be set for the test run; the ALSA library looks for the user's
    // alsa/asoundrc below it.
    const fs::path alsa = fs::path(std::getenv("XDG_CONFIG_HOME")) / "alsa";
    fs::create_directories(alsa);
    // The "file" device hands out the data of "infile" when it is captured from, and its null
    // slave means no sound card is needed.
    std::ofstream(alsa / "asoundrc") << "pcm.dezodu_tone {\n  type file\n  slave.pcm null\n  file \"/dev/null\"\n"
                                     << "  infile \"" << (dir.Path() / "tone.raw").string() << "\"\n  format raw\n}\n";
    RtmpServer server(dir.Path() / "nginx");
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(server.Port())).c_str()));
    const fs::path encoder = EncoderFolder(dir.Path());
    // Replaces the template from EncoderFolder with one that also names the tone device as its
    // audio source. It has to be in place before Start.
    std::ofstream(encoder / "startup.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<flashmediaencoder_profile><capture><video><device>"
           "Dezodu Test Camera</device></video><audio><device>dezodu_tone</device></audio></capture><output><rtmp>"
           "<url>rtmp://unused/a/b</url></rtmp></output></flashmediaencoder_profile>\n";
    CoInitialize(nullptr);
    {
        CComPtr<CBroadcastEngine> engine;
        ASSERT_EQ(CreateInstance(&engine, BroadcastTimings{}, encoder), S_OK);
        ASSERT_EQ(engine->Start("u", "p", "tone"), S_OK) << BroadcastStartFailureText(E_FAIL);
        const fs::path sound = dir.Path() / "sound.raw";
        // Takes 4 s of sound only, as mono 32-bit floats at 44100 Hz. Both channels carry the same
        // tone, so mixing them down keeps its shape.
        const auto reader = testing_support::RunTool(
            {"ffmpeg", "-v", "error", "-rtmp_app", "mogulus", "-rtmp_playpath",
             "tone/username=u/password=p/isAutoLive=true", "-rtmp_live", "live", "-i",
             "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/mogulus", "-t", "4", "-vn", "-ac", "1", "-ar",
             "44100", "-f", "f32le", sound.string()});
        EXPECT_EQ(engine->Stop(), S_OK);
        ASSERT_EQ(reader.status, 0) << reader.err;
        std::ifstream in(sound, std::ios::binary);
        std::vector<float> samples;
        for (float sample; in.read(reinterpret_cast<char*>(&sample), sizeof sample);) samples.push_back(sample);
        // At least 2 s of the 4 s asked for; this also guarantees that the erase below stays
        // within the vector.
        ASSERT_GT(samples.size(), 44100u * 2);
        samples.erase(samples.begin(), samples.begin() + 44100 / 2);  // the encoder's start-up
        double energy = 0;
        int rises = 0;
        bool low = false;
        for (float sample : samples) {
            energy += static_cast<double>(sample) * sample;
            // A rise counts only after the signal has been below -0.01, so small noise around zero
            // is not counted as extra periods.
            if (sample < -0.01f) low = true;
            if (low && sample > 0.01f) {
                ++rises;
                low = false;
            }
        }
        // The tone peaks at 12000 / 32768, about 0.37, which is an RMS of about 0.26. The limit of
        // 0.1 leaves room for encoding losses, yet silence fails.
        EXPECT_GT(std::sqrt(energy / static_cast<double>(samples.size())), 0.1);
        // One rise per period: 3.5 s is 154350 samples, and 1540 rises in them give 1540 * 44100 /
        // 154350 = 440 Hz. The tolerance is 10 %.
        EXPECT_NEAR(rises * 44100.0 / static_cast<double>(samples.size()), 440, 44);
    }
    CoUninitialize();
}

// What the user is told when the broadcast cannot start (a closed port, an unknown host, a
// server without the application, nobody feeding the virtual camera): Start fails with the
// encoder's reason, which names what failed and where; nothing is left running.
TEST(BroadcastEndToEnd, AnUnreachableServerOrNoCameraSourceFailsTheStartWithTheReason) {
    testing_support::TempDir dir;
    const fs::path encoder = EncoderFolder(dir.Path());
    // Nothing listens on this port, so the connection is refused at once instead of timing out.
    const int closed = testing_support::UnusedLoopbackPort();
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(closed)).c_str()));
    CoInitialize(nullptr);
    {
        CComPtr<CBroadcastEngine> engine;
        ASSERT_EQ(CreateInstance(&engine, BroadcastTimings{}, encoder), S_OK);
        EXPECT_EQ(engine->Start("u", "p", "c"), E_FAIL);
        // The text function gets only the error code, and the same E_FAIL yields a different
        // reason in each case below, so it is read before the next Start.
        EXPECT_EQ(BroadcastStartFailureText(E_FAIL), "Failed to start broadcasting process.\ncannot reach 127.0.0.1:" +
                                                         std::to_string(closed) + ": connection refused");
        // Stop is expected to succeed after a failed Start too, and the same engine is then
        // started again.
        EXPECT_EQ(engine->Stop(), S_OK);
        EXPECT_EQ(engine->LastExitCode(), 0u);

        // A host that does not exist, and a server without the application.
        ASSERT_TRUE(RegSetString(kBroadcastHostValue, "no-such-host.invalid"));
        EXPECT_EQ(engine->Start("u", "p", "c"), E_FAIL);
        const std::string unknown = BroadcastStartFailureText(E_FAIL);
        // rfind with position 0 tests for a prefix. What follows the last colon is the resolver's
        // own wording and is not compared.
        EXPECT_EQ(unknown.rfind("Failed to start broadcasting process.\ncannot find host no-such-host.invalid: ", 0), 0u)
            << unknown;
        EXPECT_EQ(engine->Stop(), S_OK);
        // Only this case needs nginx, so it is left out by itself and the others still run without
        // the server.
        if (fs::exists(kNginx) && fs::exists(kRtmpModule)) {
            // The server knows only "elsewhere" while the encoder asks for "mogulus", so the TCP
            // connection succeeds and the refusal comes from RTMP.
            RtmpServer other(dir.Path() / "other", "elsewhere");
            ASSERT_TRUE(other.Running());
            const std::string where = "127.0.0.1:" + std::to_string(other.Port());
            ASSERT_TRUE(RegSetString(kBroadcastHostValue, where.c_str()));
            EXPECT_EQ(engine->Start("u", "p", "c"), E_FAIL);
            const std::string refused = BroadcastStartFailureText(E_FAIL);
            EXPECT_EQ(refused.rfind("Failed to start broadcasting process.\nthe server at " + where +
                                        " refused application mogulus: ",
                                    0),
                      0u)
                << refused;
            EXPECT_EQ(engine->Stop(), S_OK);
        }

        // The virtual camera with nobody publishing to it.
        {
            pipeline_testing::Program registration(DOVIVCAM_GRAB, {"--register"});
            ASSERT_EQ(registration.Status(), 0) << registration.output;
        }
        // Names no capture device; the message expected below shows that the encoder then uses the
        // camera "Dezodu". The engine already exists, so the new template takes effect at the next
        // Start.
        std::ofstream(encoder / "startup.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<flashmediaencoder_profile><output><rtmp><url>"
               "rtmp://unused/a/b</url></rtmp></output></flashmediaencoder_profile>\n";
        EXPECT_EQ(engine->Start("u", "p", "c"), E_FAIL);
        EXPECT_EQ(BroadcastStartFailureText(E_FAIL),
                  "Failed to start broadcasting process.\nno picture from the camera \"Dezodu\" within 5 s");
        EXPECT_EQ(engine->Stop(), S_OK);
    }
    CoUninitialize();
}

// A server that goes away and comes back: the encoder tries again by itself and the stream
// goes on; a server that stays away makes the broadcast fail for good, which the engine sees.
TEST(BroadcastEndToEnd, TheEncoderReconnectsToAServerThatComesBackAndFailsWhenItStaysAway) {
    if (!fs::exists(kNginx) || !fs::exists(kRtmpModule)) GTEST_SKIP() << "nginx with its RTMP module is not installed";
    testing_support::TempDir dir;
    RtmpServer server(dir.Path() / "nginx");
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(server.Port())).c_str()));
    const fs::path encoder = EncoderFolder(dir.Path());
    CoInitialize(nullptr);
    {
        CComPtr<CBroadcastEngine> engine;
        ASSERT_EQ(CreateInstance(&engine, BroadcastTimings{}, encoder), S_OK);
        const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/mogulus";
        const std::string stream = "back/username=u/password=p/isAutoLive=true";
        ASSERT_EQ(engine->Start("u", "p", "back"), S_OK);
        // Launch returns once the port answers again or its wait runs out, so the outage is short
        // enough for the encoder's retries to get through.
        server.Kill();
        server.Launch();
        ASSERT_TRUE(server.Running());
        // The stream is there again, read by a new reader.
        ReadBack result;
        // Started only now, because a reader connected earlier would have lost its connection with
        // the old server.
        std::thread reader([&] { ReadStream(url, stream, 5, result); });
        PumpUntil([&] { return result.done.load(); });
        result.give_up = true;
        reader.join();
        EXPECT_EQ(result.error, "");
        EXPECT_GE(result.videoFrames, 5);
        // An outage the encoder recovered from must not show up as a failure in the engine.
        EXPECT_EQ(engine->CheckEncoder(), S_OK);

        // Gone for good: after its tries the encoder fails, and says why.
        server.Kill();
        HRESULT checked = S_OK;
        // Keeps the last result in `checked` for the assertion, and serves messages while the
        // encoder uses up its retries.
        PumpUntil([&] { return (checked = engine->CheckEncoder()) != S_OK; });
        // Extends the wait to about 60 s in all. If the first wait already saw the failure, this
        // calls CheckEncoder once more and overwrites `checked`, so the failure has to be reported
        // on repeated calls too.
        PumpUntil([&] { return (checked = engine->CheckEncoder()) != S_OK; });
        EXPECT_EQ(checked, E_FAIL);
        const std::string text = BroadcastStartFailureText(E_FAIL);
        // The reason holds both parts: that a running connection was lost, and why the last
        // attempt to reach the server failed.
        EXPECT_NE(text.find("the connection was lost"), std::string::npos) << text;
        EXPECT_NE(text.find("cannot reach 127.0.0.1:" + std::to_string(server.Port()) + ": connection refused"),
                  std::string::npos)
            << text;
        EXPECT_EQ(engine->Stop(), S_OK);
        EXPECT_EQ(engine->LastExitCode(), 0u);
    }
    CoUninitialize();
}

// Takes the server away in mid-broadcast and calls Stop straight after, while the encoder may be
// writing to a dead connection or trying to reconnect. Stop has to get through in either state.
TEST(BroadcastEndToEnd, ServerGoingAwayDoesNotHoldTheEncoderAndStopStillEndsIt) {
    if (!fs::exists(kNginx) || !fs::exists(kRtmpModule)) GTEST_SKIP() << "nginx with its RTMP module is not installed";
    testing_support::TempDir dir;
    RtmpServer server(dir.Path() / "nginx");
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(server.Port())).c_str()));
    const fs::path encoder = EncoderFolder(dir.Path());
    CoInitialize(nullptr);
    {
        CComPtr<CBroadcastEngine> engine;
        ASSERT_EQ(CreateInstance(&engine, BroadcastTimings{}, encoder), S_OK);
        ReadBack result;
        std::thread reader([&] {
            ReadStream("rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/mogulus",
                       "c/username=u/password=p/isAutoLive=true", 3, result);
        });
        ASSERT_EQ(engine->Start("u", "p", "c"), S_OK);
        PumpUntil([&] { return result.done.load(); });
        result.give_up = true;
        reader.join();
        // Checked before the kill, so a broadcast that never ran cannot pass as one that was
        // interrupted.
        EXPECT_GE(result.videoFrames, 3) << "the broadcast ran before the server went";
        server.Kill();
        EXPECT_EQ(engine->Stop(), S_OK);
        EXPECT_EQ(engine->LastExitCode(), 0u) << "the encoder took Stop and WM_QUIT, it was not terminated";
    }
    CoUninitialize();
}

// The whole way as the program ships: the pipeline publishes the test camera into the virtual
// camera "Dezodu", and the engine, made as the main window makes it, starts the encoder
// installed beside the program with its own template, which reads that camera.
TEST(BroadcastEndToEnd, TheVirtualCameraIsBroadcastByTheInstalledEncoder) {
    if (!fs::exists(kNginx) || !fs::exists(kRtmpModule)) GTEST_SKIP() << "nginx with its RTMP module is not installed";
    {
        // Registers the virtual camera first; the program has to end with status 0 before the
        // pipeline is started.
        pipeline_testing::Program registration(DOVIVCAM_GRAB, {"--register"});
        ASSERT_EQ(registration.Status(), 0) << registration.output;
    }
    pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--no-accessory", "--fps", "15"});
    // The camera needs a publisher before the encoder starts; without one, Start fails for want of
    // a picture, as the failure test shows.
    ASSERT_TRUE(pipeline.WaitFor("running")) << pipeline.output;
    testing_support::TempDir dir;
    RtmpServer server(dir.Path() / "nginx");
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(server.Port())).c_str()));
    CoInitialize(nullptr);
    {
        CComPtr<CBroadcastEngine> engine;
        // No timings or folder are passed, so the engine finds the encoder by itself.
        ASSERT_EQ(CreateInstance(&engine), S_OK) << "the encoder folder beside the program";
        // Both sides are made canonical, so symbolic links or relative parts in either path do not
        // matter.
        EXPECT_EQ(fs::canonical(engine->EncoderFolder()), fs::canonical(DEZODU_LIVE_ENCODER_DIR));
        ReadBack result;
        std::thread reader([&] {
            ReadStream("rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/mogulus",
                       "live/username=me/password=pw/isAutoLive=true", 5, result);
        });
        ASSERT_EQ(engine->Start("me", "pw", "live"), S_OK);
        PumpUntil([&] { return result.done.load(); });
        result.give_up = true;
        reader.join();
        EXPECT_EQ(engine->Stop(), S_OK);
        EXPECT_EQ(result.error, "");
        EXPECT_GE(result.videoFrames, 5);
    }
    CoUninitialize();
    // Sent only after the broadcast has stopped, so the camera keeps its source throughout. Status
    // 0 shows that the pipeline handles SIGTERM and exits by itself.
    kill(pipeline.pid, SIGTERM);
    EXPECT_EQ(pipeline.Status(), 0) << pipeline.output;
}

// The stream as a second RTMP reader (ffmpeg from Debian) gets it: the declared rate is the
// camera's, every frame in it once with times that only go forward, a key frame every 2 s
// and the bit rate within the profile's 500 kbit/s.
TEST(BroadcastEndToEnd, TheStreamCarriesTheCamerasRateKeyFramesEvery2SecondsAndTheBitRate) {
    if (!fs::exists(kNginx) || !fs::exists(kRtmpModule)) GTEST_SKIP() << "nginx with its RTMP module is not installed";
    {
        pipeline_testing::Program registration(DOVIVCAM_GRAB, {"--register"});
        ASSERT_EQ(registration.Status(), 0) << registration.output;
    }
    // Each rate gets a fresh pipeline, server, folder and engine, so nothing carries over from the
    // first round.
    for (const int fps : {15, 30}) {
        SCOPED_TRACE(fps);
        pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--no-accessory", "--fps", std::to_string(fps)});
        ASSERT_TRUE(pipeline.WaitFor("running")) << pipeline.output;
        testing_support::TempDir dir;
        RtmpServer server(dir.Path() / "nginx");
        ASSERT_TRUE(server.Running());
        ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(server.Port())).c_str()));
        CoInitialize(nullptr);
        {
            CComPtr<CBroadcastEngine> engine;
            ASSERT_EQ(CreateInstance(&engine), S_OK);
            ASSERT_EQ(engine->Start("me", "pw", "rate"), S_OK);
            const fs::path copy = dir.Path() / "stream.flv";
            // "-c copy" stores the packets without encoding them again, so the times, key frames
            // and sizes measured below are the encoder's own.
            const auto reader = testing_support::RunTool(
                {"ffmpeg", "-v", "error", "-rtmp_app", "mogulus", "-rtmp_playpath",
                 "rate/username=me/password=pw/isAutoLive=true", "-rtmp_live", "live", "-i",
                 "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/mogulus", "-t", "7", "-c", "copy", "-f",
                 "flv", copy.string()});
            EXPECT_EQ(engine->Stop(), S_OK);
            ASSERT_EQ(reader.status, 0) << reader.err;
            const capture_testing::VideoProbe probe = capture_testing::ProbeVideo(copy.string());
            ASSERT_TRUE(probe.read) << probe.error;
            EXPECT_NEAR(probe.declaredRate, fps, 0.01);
            EXPECT_TRUE(probe.timesGoForward);
            EXPECT_GE(probe.seconds, 5.0);
            // At least 90 % of the frames the rate calls for: a 7 s stream at 15 frames per second
            // needs about 94 of 105.
            EXPECT_GE(probe.frames, static_cast<int>(probe.seconds * fps * 0.9));
            // The upper limit catches repeated frames; the 2 extra allow for the ends of the
            // recording, so 7 s at 15 gives at most 107.
            EXPECT_LE(probe.frames, static_cast<int>(probe.seconds * fps) + 2);
            // Two key frames are the fewest that give an interval; with fewer, the loop below
            // would check nothing.
            ASSERT_GE(probe.keyFrameTimes.size(), 2u);
            for (size_t i = 1; i < probe.keyFrameTimes.size(); ++i)
                EXPECT_NEAR(probe.keyFrameTimes[i] - probe.keyFrameTimes[i - 1], 2.0, 0.1) << i;
            // Bytes become bits per second and may pass 500 kbit/s by 15 %, to 575000, which for 7
            // s is 503125 bytes.
            EXPECT_LE(static_cast<double>(probe.bytes) * 8 / probe.seconds, 500000 * 1.15);
        }
        CoUninitialize();
        // The pipeline is ended and waited for inside the loop, so the next round's pipeline is
        // the only one publishing to the camera.
        kill(pipeline.pid, SIGTERM);
        EXPECT_EQ(pipeline.Status(), 0) << pipeline.output;
    }
}

}  // namespace
