// What recording costs, per 640 x 480 frame of the test camera's moving picture at 30
// frames a second:
//  - TransformFrame: the frame pipeline alone, CjvxTransform::ProcessFrame with the red
//    nose on (track, render, stamp);
//  - RecordFrame: what the capture engine adds per frame: the copy the camera's callback
//    makes, Motion JPEG encoding and the AVI writing of the frame with its 1/30 s of
//    sound (PCM), into a file in a temporary folder.
// Counter core_at_30fps: the share of one core the work takes at 30 frames a second (the
// goal for RecordFrame: below 0.25). Compare RecordFrame's time with TransformFrame's for
// the ratio to the pipeline.
#include <benchmark/benchmark.h>
#include <time.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/filters/jvxTransform/jvxTransform.h"
#include "outside/captureengine/AudioCapture.h"
#include "outside/captureengine/MediaFile.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"
#include "platform/dshow/tests/TestFilters.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kStride = kWidth * 3;
constexpr int kFps = 30;

const std::vector<std::vector<BYTE>>& MovingFrames() {
    static const std::vector<std::vector<BYTE>> frames = [] {
        platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true);
        std::vector<std::vector<BYTE>> out(120, std::vector<BYTE>(kStride * kHeight));
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::size_t k = i < 60 ? i : 119 - i;
            painter.Paint(out[i].data(), kWidth, kHeight, kStride, static_cast<REFERENCE_TIME>(k) * 333333);
        }
        return out;
    }();
    return frames;
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void CoreShare(benchmark::State& state, double seconds) {
    state.counters["core_at_30fps"] =
        benchmark::Counter(state.iterations() > 0 ? seconds * kFps / static_cast<double>(state.iterations()) : 0);
    state.SetItemsProcessed(state.iterations());
}

void BM_TransformFrame(benchmark::State& state) {
    cv::setNumThreads(1);
    CDidiCommunication link;
    auto* transform = new CjvxTransform(&link);
    CComPtr<IBaseFilter> filter;
    static_cast<INonDelegatingUnknown*>(transform)->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                                                reinterpret_cast<void**>(&filter));
    CComPtr<IBaseFilter> upstream = testing_support::MakeFilter<testing_support::CPassThroughTransform>(nullptr);
    const CMediaType type = MakeRgb24Type(kWidth, kHeight, 333333);
    if (transform->GetPin(0)->ReceiveConnection(testing_support::PinOf(upstream, PINDIR_OUTPUT), &type) != S_OK ||
        transform->Run(0) != S_OK) {
        state.SkipWithError("the transform filter does not run");
        return;
    }
    AccessoryParams params{};
    if (Doviv3DengineAddParametrizedAccessory(DEZODU_ACCESSORY_FOLDER "/rednose", &params) < 0) {
        state.SkipWithError("the red nose is refused");
        return;
    }
    const std::vector<std::vector<BYTE>>& frames = MovingFrames();
    std::vector<BYTE> output(kStride * kHeight);
    std::size_t i = 0;
    // The tracker's worker finds the face first, at the camera's pace.
    for (int tries = 0; tries < 300 && transform->Tracker()->Mode() != CFaceTracker::kModeTracking; ++tries) {
        ImageDescriptor in{const_cast<BYTE*>(frames[i++ % frames.size()].data()), kWidth, kHeight, kStride,
                           MEDIASUBTYPE_RGB24};
        ImageDescriptor out{output.data(), kWidth, kHeight, kStride, MEDIASUBTYPE_RGB24};
        transform->ProcessFrame(&in, &out);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double start = ThreadSeconds();
    for (auto _ : state) {
        ImageDescriptor in{const_cast<BYTE*>(frames[i++ % frames.size()].data()), kWidth, kHeight, kStride,
                           MEDIASUBTYPE_RGB24};
        ImageDescriptor out{output.data(), kWidth, kHeight, kStride, MEDIASUBTYPE_RGB24};
        transform->ProcessFrame(&in, &out);
    }
    CoreShare(state, ThreadSeconds() - start);
    Doviv3DengineRemoveAccessory("rednose");
    transform->Stop();
}

void BM_RecordFrame(benchmark::State& state) {
    char folder[] = "/tmp/dezodu-record-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/bench.avi";
    const std::vector<std::vector<BYTE>>& frames = MovingFrames();
    const std::vector<std::int16_t> sound(CAudioCapture::kRate / kFps * CAudioCapture::kChannels, 1000);
    double seconds = 0;
    {
        CMediaFile file;
        std::string error;
        if (!file.Open(path, CMediaFile::Kind::Avi, {kWidth, kHeight, kFps}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<BYTE> copy;
        long long index = 0;
        const double start = ThreadSeconds();
        for (auto _ : state) {
            const std::vector<BYTE>& frame = frames[static_cast<std::size_t>(index) % frames.size()];
            copy.assign(frame.begin(), frame.end());  // as the camera's callback does
            if (!file.WriteVideo(copy.data(), kStride, true, index++, error) ||
                !file.WriteAudio(sound.data(), CAudioCapture::kRate / kFps, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        seconds = ThreadSeconds() - start;
        file.Finish(error);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    CoreShare(state, seconds);
}

}  // namespace

BENCHMARK(BM_TransformFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
