// The track editor's loader work on a 4-minute MP3: the level scan against decoding the
// file alone, and tempo detection; and the tempo error on click tracks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/Bass.h"
#include "platform/audio/DecodedAudio.h"
#include "platform/audio/tests/AudioFixture.h"

namespace {

using namespace testing_support;

// Four minutes of music-like sound: a beat at 124 BPM over a chord that changes every bar.
const std::filesystem::path& SongPath() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("dezodu-bench-song-" + std::to_string(getpid()) + ".mp3");
        Pcm pcm = ClickTrack(124, 240);
        const double notes[] = {220.0, 261.6, 329.6, 392.0};
        for (size_t f = 0; f < pcm.Frames(); ++f) {
            const double t = static_cast<double>(f) / 44100;
            const double hz = notes[static_cast<int>(t / 1.935) % 4];
            const double v = 4000 * std::sin(2 * M_PI * hz * t) + 2000 * std::sin(2 * M_PI * hz * 1.5 * t);
            for (int c = 0; c < 2; ++c) {
                const double mixed = pcm.samples[f * 2 + c] * 0.6 + v;
                pcm.samples[f * 2 + c] = static_cast<std::int16_t>(std::lround(std::clamp(mixed, -32768.0, 32767.0)));
            }
        }
        WriteAudioFile(p, pcm);
        std::atexit([] { std::filesystem::remove(SongPath()); });
        return p;
    }();
    return path;
}

struct Device {
    Device() {
        platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
        BASS_Init(-1, 44100, 0, nullptr, nullptr);
    }
    ~Device() { BASS_Free(); }
};

void BM_DecodeAlone(benchmark::State& state) {
    const std::string path = SongPath().string();
    for (auto _ : state) {
        platform::audio::DecodedAudio audio;
        platform::audio::DecodeFile(path, audio);
        benchmark::DoNotOptimize(audio.samples.data());
    }
}
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

// What the loader does first: open the file (with its tags) and scan its levels.
void BM_LoadAndScanLevels(benchmark::State& state) {
    const std::wstring path = SongPath().wstring();
    for (auto _ : state) {
        CMusicFile file;
        file.Load(path.c_str());
        std::vector<DWORD> levels;
        file.ScanLevels(&levels);
        benchmark::DoNotOptimize(levels.data());
    }
}
BENCHMARK(BM_LoadAndScanLevels)->Unit(benchmark::kMillisecond)->MinTime(3);

// Tempo detection once the file is decoded (the loader runs it after the scan).
void BM_DetectBpm(benchmark::State& state) {
    Device device;
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, SongPath().c_str(), 0, 0, BASS_STREAM_DECODE);
    BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    const double t = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE));
    float bpm = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bpm = BASS_FX_BPM_DecodeGet(stream, t / 10, t - t / 10, 0, 0x10003, nullptr, nullptr));
    state.counters["bpm"] = bpm;
    BASS_StreamFree(stream);
}
BENCHMARK(BM_DetectBpm)->Unit(benchmark::kMillisecond)->MinTime(3);

// The tempo error on click tracks: estimate minus the true tempo (should be in (-1, 0]).
void BM_TempoErrorOnClickTracks(benchmark::State& state) {
    Device device;
    const int bpm = static_cast<int>(state.range(0));
    const auto path = std::filesystem::temp_directory_path() / ("dezodu-bench-click-" + std::to_string(getpid()) + ".mp3");
    WriteAudioFile(path, ClickTrack(bpm, 60));
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    float found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = BASS_FX_BPM_DecodeGet(stream, 6, 54, 0, 0x10003, nullptr, nullptr));
    state.counters["error_bpm"] = found - bpm;
    state.counters["rounded_up"] = std::ceil(found);
    BASS_StreamFree(stream);
    std::filesystem::remove(path);
}
BENCHMARK(BM_TempoErrorOnClickTracks)->Arg(90)->Arg(120)->Arg(128)->Arg(140)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
