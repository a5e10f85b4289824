// The capture engine as the main program uses it: the plug-in registered and created by
// its class id, recording the virtual camera "Dezodu" fed by dezodu-pipeline (the test
// camera with the red nose on) to AVI, and a tone from an ALSA capture device to MP3; the
// files are read back with the FFmpeg libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "jovixserv/pipeline/tests/PictureChecks.h"
#include "jovixserv/pipeline/tests/ProgramRunner.h"
#include "outside/captureengine/CaptureEngineInterfaces.h"
#include "outside/captureengine/tests/MediaReader.h"
#include "outside/captureengine/tests/VideoProbe.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/BstrText.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/kernel/Text.h"
#include "testing/ForkedChild.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;
using capture_testing::MediaInfo;
using capture_testing::ReadMedia;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kToneHz = 440;
constexpr char kToneDevice[] = "dezodu_tone";

HRESULT RunRegistration(const char* library) {
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return E_FAIL;
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    const HRESULT hr = function != nullptr ? function() : E_FAIL;
    dlclose(module);
    return hr;
}

// An ALSA capture device of this user's configuration that plays back a generated tone:
// the "file" plugin over "null" reads its samples from a raw file.
void WriteToneDevice(const fs::path& folder) {
    const fs::path raw = folder / "tone.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < 44100 * 20; ++i) {
            const auto value = static_cast<std::int16_t>(12000 * std::sin(2 * kPi * kToneHz * i / 44100.0));
            out.write(reinterpret_cast<const char*>(&value), 2);
            out.write(reinterpret_cast<const char*>(&value), 2);
        }
    }
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "alsa";
    fs::create_directories(config);
    std::ofstream(config / "asoundrc") << "pcm." << kToneDevice << " {\n"
                                       << "  type file\n  slave.pcm null\n  file \"/dev/null\"\n"
                                       << "  infile \"" << raw.string() << "\"\n  format raw\n"
                                       << "  hint { show on description \"A 440 Hz tone\" }\n}\n";
}

CComBSTR Bstr(const std::string& text) { return CComBSTR(platform::Utf8ToWide(text).c_str()); }

std::string Description() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    CComBSTR text;
    info->GetDescription(&text);
    return platform::WideToUtf8(text.View());
}

// Rises through zero per second: the tone's frequency. A rise counts from below -0.01 to
// above 0.01, so the decoder's faint noise in silence counts for nothing.
double Frequency(const std::vector<float>& sound, int rate) {
    int crossings = 0;
    bool low = false;
    for (float s : sound) {
        if (s < -0.01f) low = true;
        if (low && s > 0.01f) {
            ++crossings;
            low = false;
        }
    }
    return sound.empty() ? 0 : crossings * static_cast<double>(rate) / static_cast<double>(sound.size());
}

double Loudness(const std::vector<float>& sound) {
    double sum = 0;
    for (float s : sound) sum += static_cast<double>(s) * s;
    return sound.empty() ? 0 : std::sqrt(sum / static_cast<double>(sound.size()));
}

class CaptureEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteToneDevice(m_dir.Path());
        ASSERT_EQ(RunRegistration(CAPTUREENGINE_LIBRARY), S_OK);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureEngine, nullptr, 23, IID_ICaptureEngine,
                                   reinterpret_cast<void**>(&engine)),
                  S_OK);
    }
    void TearDown() override {
        engine.Release();
        CoUninitialize();
    }
    HRESULT Start(LONG mode, const std::string& device, const fs::path& path,
                  const std::string& application = "Dezodu") {
        return engine->Start(mode, mode == 3 ? 21 : 0, Bstr(application), Bstr(device), Bstr(path.string()));
    }
    // Records for `seconds` (the recording's length, not a check).
    static void Record(double seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    }

    testing_support::TempDir m_dir;
    CComPtr<ICaptureEngine> engine;
};

}  // namespace

TEST_F(CaptureEngineTest, ListsTheAlsaCaptureDevicesAsAnArrayOfTexts) {
    VARIANT devices;
    ASSERT_EQ(engine->GetAudioDevices(&devices), S_OK);
    ASSERT_EQ(devices.vt, VT_ARRAY | VT_BSTR);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(devices.parray, 1, &lower);
    SafeArrayGetUBound(devices.parray, 1, &upper);
    std::vector<std::string> names;
    for (LONG i = lower; i <= upper; ++i) {
        BSTR name = nullptr;
        ASSERT_EQ(SafeArrayGetElement(devices.parray, &i, &name), S_OK);
        names.push_back(platform::BstrToUtf8(name));
        SysFreeString(name);
    }
    VariantClear(&devices);
    EXPECT_NE(std::find(names.begin(), names.end(), kToneDevice), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "null"), names.end());
}

TEST_F(CaptureEngineTest, RecordsTheVirtualCameraWithTheAccessoryToAvi) {
    ASSERT_EQ(RunRegistration(DOVIVCAM_LIBRARY), S_OK);
    pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--fps", "30", "--accessory", DEZODU_RED_NOSE});
    ASSERT_TRUE(pipeline.WaitFor("face found")) << pipeline.output;
    const fs::path file = m_dir.Path() / "récord.avi";
    ASSERT_EQ(Start(1, kToneDevice, file), S_OK) << Description();
    Record(3);
    ASSERT_EQ(engine->Stop(), S_OK) << Description();
    kill(pipeline.pid, SIGTERM);
    EXPECT_EQ(pipeline.Status(), 0) << pipeline.output;

    const MediaInfo media = ReadMedia(file.string(), 45);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.container, "avi");
    EXPECT_EQ(media.videoCodec, "mjpeg");
    EXPECT_EQ(media.audioCodec, "pcm_s16le");
    EXPECT_EQ(media.width, 320);
    EXPECT_EQ(media.height, 240);
    ASSERT_GT(media.framesPerSecond, 0);
    EXPECT_GE(media.duration, 2.0);
    // Frames come at the camera's rate (a few may be lost to a busy machine, never more
    // than the time holds).
    const double expected = media.duration * media.framesPerSecond;
    EXPECT_LE(media.videoFrames, expected + 2);
    EXPECT_GE(media.videoFrames, expected / 2);
    // The sound lasts as long as the picture, and is the tone.
    const double soundSeconds = static_cast<double>(media.sound.size()) / media.sampleRate;
    EXPECT_NEAR(soundSeconds, media.videoSeconds, 0.3);
    EXPECT_NEAR(Frequency(media.sound, media.sampleRate), kToneHz, kToneHz * 0.1);
    // The frame shows the red nose on the face.
    ASSERT_FALSE(media.picture.empty());
    const auto red = pipeline_testing::CountRed(media.picture.data(), media.width, media.height,
                                                {0, 0, media.width, media.height});
    EXPECT_GT(red.inside, 30);
}

// The file carries the camera's own rate: every frame the pipeline sends is in it once, none
// made up (no empty index entry repeating the one before), and the rate the file declares
// is the camera's.
TEST_F(CaptureEngineTest, RecordsAtTheCamerasOwnRateWithoutRepeats) {
    ASSERT_EQ(RunRegistration(DOVIVCAM_LIBRARY), S_OK);
    for (const int fps : {15, 30}) {
        SCOPED_TRACE(fps);
        pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--fps", std::to_string(fps), "--no-accessory"});
        ASSERT_TRUE(pipeline.WaitFor("running")) << pipeline.output;
        const fs::path file = m_dir.Path() / ("at" + std::to_string(fps) + ".avi");
        ASSERT_EQ(Start(1, "", file), S_OK) << Description();
        Record(4);
        ASSERT_EQ(engine->Stop(), S_OK) << Description();
        kill(pipeline.pid, SIGTERM);
        EXPECT_EQ(pipeline.Status(), 0) << pipeline.output;

        const capture_testing::VideoProbe probe = capture_testing::ProbeVideo(file.string());
        ASSERT_TRUE(probe.read) << probe.error;
        EXPECT_NEAR(probe.declaredRate, fps, 0.01);
        EXPECT_EQ(probe.emptyFrames, 0);
        EXPECT_TRUE(probe.timesGoForward);
        // As many frames as the time holds at that rate (a busy machine may lose one or two).
        EXPECT_GE(probe.seconds, 3.0);
        EXPECT_GE(probe.frames, static_cast<int>(probe.seconds * fps * 0.9));
        EXPECT_LE(probe.frames, static_cast<int>(probe.seconds * fps) + 2);
    }
}

// The failure a running recording meets on its own, as the owner asks for it now and then
// (a guard of 60 s against hanging, never a measure).
std::string WaitForFailure(ICaptureEngine* engine) {
    for (int i = 0; i < 600; ++i) {
        BSTR text = nullptr;
        const HRESULT hr = engine->GetFailure(&text);
        const std::string said = platform::BstrToUtf8(text);
        SysFreeString(text);
        if (hr == S_OK) return said;
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(text, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "(no failure reported)";
}

// A file-size limit stands in for a full disk: writes past it fail as they would on one
// (SIGXFSZ ignored, as a program that handles its write errors does).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_before{};
    sighandler_t m_handler;
};

TEST_F(CaptureEngineTest, NoCameraSourceOrAFullDiskFailsTheStartAndLeavesNoFile) {
    ASSERT_EQ(RunRegistration(DOVIVCAM_LIBRARY), S_OK);
    // The virtual camera with nobody publishing to it.
    const fs::path unfed = m_dir.Path() / "unfed.avi";
    EXPECT_EQ(Start(1, "", unfed), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_NE(Description().find("The video input device \"Dezodu\" gives no picture"), std::string::npos)
        << Description();
    EXPECT_FALSE(fs::exists(unfed));
    EXPECT_EQ(engine->Stop(), S_FALSE);

    // The disk full before the header is on it.
    pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--fps", "15", "--no-accessory"});
    ASSERT_TRUE(pipeline.WaitFor("running")) << pipeline.output;
    const fs::path full = m_dir.Path() / "full.avi";
    {
        FileSizeLimit limit(1024);
        EXPECT_EQ(Start(1, "", full), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    }
    EXPECT_NE(Description().find("The file \"" + full.string() + "\" cannot be written: File too large"),
              std::string::npos)
        << Description();
    EXPECT_FALSE(fs::exists(full));
    EXPECT_EQ(engine->Stop(), S_FALSE);
}

// A recording that fails while it runs says so at once with the file's name, and the file
// written until then is finished and readable.
TEST_F(CaptureEngineTest, AFullDiskOrTheCameraGoneEndsTheRecordingAndKeepsTheFile) {
    ASSERT_EQ(RunRegistration(DOVIVCAM_LIBRARY), S_OK);
    {
        pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--fps", "15", "--no-accessory"});
        ASSERT_TRUE(pipeline.WaitFor("running")) << pipeline.output;
        const fs::path file = m_dir.Path() / "filled.avi";
        std::string said;
        {
            FileSizeLimit limit(1500 * 1024);
            ASSERT_EQ(Start(1, "", file), S_OK) << Description();
            said = WaitForFailure(engine);
        }
        EXPECT_NE(said.find("The recording to \"" + file.string() + "\" stopped"), std::string::npos) << said;
        EXPECT_NE(said.find("File too large"), std::string::npos) << said;
        EXPECT_EQ(engine->Stop(), S_FALSE) << "the recording has ended";
        const capture_testing::VideoProbe probe = capture_testing::ProbeVideo(file.string());
        EXPECT_TRUE(probe.read) << probe.error;
        EXPECT_GT(probe.frames, 10);
        EXPECT_GT(probe.duration, 0.5);
    }
    pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--fps", "15", "--no-accessory"});
    ASSERT_TRUE(pipeline.WaitFor("running")) << pipeline.output;
    const fs::path file = m_dir.Path() / "camera gone.avi";
    ASSERT_EQ(Start(1, "", file), S_OK) << Description();
    Record(2);
    kill(pipeline.pid, SIGKILL);
    const std::string said = WaitForFailure(engine);
    EXPECT_NE(said.find("The recording to \"" + file.string() + "\" stopped: the video input device \"Dezodu\" has given no picture"),
              std::string::npos)
        << said;
    const capture_testing::VideoProbe probe = capture_testing::ProbeVideo(file.string());
    EXPECT_TRUE(probe.read) << probe.error;
    EXPECT_GE(probe.duration, 1.5);
    EXPECT_GE(probe.frames, 20);
}

// A recorder killed outright loses at most about its last second: the file's headers were
// kept current, so ffprobe reads its length.
TEST_F(CaptureEngineTest, AKilledRecordersFileKeepsItsLength) {
    ASSERT_EQ(RunRegistration(DOVIVCAM_LIBRARY), S_OK);
    pipeline_testing::Program pipeline(DEZODU_PIPELINE_PROGRAM, {"--fps", "15", "--no-accessory"});
    ASSERT_TRUE(pipeline.WaitFor("running")) << pipeline.output;
    const fs::path file = m_dir.Path() / "killed.avi";
    testing_support::ForkedChild recorder([&](int, int out) {
        CoInitialize(nullptr);
        CComPtr<ICaptureEngine> own;
        if (FAILED(CoCreateInstance(CLSID_CaptureEngine, nullptr, 23, IID_ICaptureEngine,
                                    reinterpret_cast<void**>(&own))))
            return 1;
        const HRESULT hr = own->Start(1, 0, Bstr("Dezodu"), Bstr(""), Bstr(file.string()));
        testing_support::ForkedChild::WriteValue(out, SUCCEEDED(hr) ? 1 : 0);
        for (;;) pause();
    });
    ASSERT_EQ(recorder.Read(), 1u);
    Record(3.5);
    recorder.Kill();
    const capture_testing::VideoProbe probe = capture_testing::ProbeVideo(file.string());
    EXPECT_TRUE(probe.read) << probe.error;
    EXPECT_GE(probe.duration, 2.0);
    EXPECT_LE(probe.duration, 4.0);
    EXPECT_GE(probe.frames, 20);
}

TEST_F(CaptureEngineTest, RecordsTheSoundToMp3ToneOrSilence) {
    const struct {
        std::string device;
        bool tone;
    } cases[] = {{kToneDevice, true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const fs::path file = m_dir.Path() / ("sound" + std::to_string(c.tone) + ".mp3");
        ASSERT_EQ(Start(3, c.device, file), S_OK) << Description();
        Record(3);
        ASSERT_EQ(engine->Stop(), S_OK) << Description();
        const MediaInfo media = ReadMedia(file.string());
        ASSERT_TRUE(media.opened);
        EXPECT_EQ(media.container, "mp3");
        EXPECT_EQ(media.audioCodec, "mp3");
        EXPECT_TRUE(media.videoCodec.empty());
        EXPECT_EQ(media.sampleRate, 44100);
        const double seconds = static_cast<double>(media.sound.size()) / media.sampleRate;
        EXPECT_GE(seconds, 2.5);
        EXPECT_NEAR(media.duration, seconds, 0.2);
        if (c.tone) {
            EXPECT_NEAR(Frequency(media.sound, media.sampleRate), kToneHz, kToneHz * 0.05);
            EXPECT_GT(Loudness(media.sound), 0.1);
        } else {
            EXPECT_LT(Loudness(media.sound), 0.001);
        }
    }
}

TEST_F(CaptureEngineTest, ReleasedWhileRecordingFinishesTheFile) {
    const fs::path file = m_dir.Path() / "released.mp3";
    ASSERT_EQ(Start(3, kToneDevice, file), S_OK) << Description();
    Record(1.5);
    engine.Release();
    const MediaInfo media = ReadMedia(file.string());
    ASSERT_TRUE(media.opened);
    EXPECT_GE(static_cast<double>(media.sound.size()) / media.sampleRate, 1.0);
    EXPECT_NEAR(Frequency(media.sound, media.sampleRate), kToneHz, kToneHz * 0.05);
}

TEST_F(CaptureEngineTest, FailuresSayWhyAndLeaveNothingRunning) {
    const struct {
        LONG mode;
        std::string device, application;
        fs::path path;
        HRESULT hr;
        std::string says;
    } cases[] = {
        {1, "", "No Such Camera", m_dir.Path() / "a.avi", VFW_E_NOT_FOUND,
         "There is no video input device \"No Such Camera\""},
        {3, "", "Dezodu", m_dir.Path() / "missing" / "a.mp3", HRESULT_FROM_WIN32(ERROR_CANTWRITE),
         "cannot be written"},
        {3, "no_such_pcm", "Dezodu", m_dir.Path() / "b.mp3", HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
         "The audio device \"no_such_pcm\" cannot be opened"},
        {2, "", "Dezodu", m_dir.Path() / "c.mp3", E_INVALIDARG, "Unknown recording format 2"},
        {3, "", "Dezodu", "", E_INVALIDARG, "No output file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        EXPECT_EQ(Start(c.mode, c.device, c.path, c.application), c.hr);
        EXPECT_NE(Description().find(c.says), std::string::npos);
        if (!c.path.empty()) {
            EXPECT_FALSE(fs::exists(c.path));
        }
        EXPECT_EQ(engine->Stop(), S_FALSE);
    }
}
