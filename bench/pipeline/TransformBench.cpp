// Per 320 x 240 frame of the test camera's moving picture (the face drifting and slowly
// growing, 30 frames a second, played forwards and backwards so that it never jumps):
//  - ProcessFrame: CjvxTransform::ProcessFrame with the red nose on: track, render, stamp,
//    as the streaming thread runs it while the face is held. The frames come faster than a
//    camera gives them, so after a loss the timing pauses and the next frames come at the
//    camera's pace until the tracker's worker has found the face again (counter losses:
//    per frame);
//  - DetectMultiScale: OpenCV's Haar detector alone on the same frames turned top-down
//    (grey, equalised, scale step 1.1, 3 neighbours, faces from 30 pixels), the cost of
//    detecting on every frame.
// OpenCV runs on one thread (cv::setNumThreads(1)).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/filters/jvxTransform/jvxTransform.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"
#include "platform/dshow/tests/TestFilters.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kStride = 960;

// Ten seconds of the test camera at 30 frames a second and back, bottom-up RGB24.
const std::vector<std::vector<BYTE>>& MovingFrames() {
    static const std::vector<std::vector<BYTE>> frames = [] {
        platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true);
        std::vector<std::vector<BYTE>> out(600, std::vector<BYTE>(kStride * kHeight));
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::size_t k = i < 300 ? i : 599 - i;
            painter.Paint(out[i].data(), kWidth, kHeight, kStride, static_cast<REFERENCE_TIME>(k) * 333333);
        }
        return out;
    }();
    return frames;
}

void BM_ProcessFrame(benchmark::State& state) {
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
        state.SkipWithError((std::string("the red nose is refused: ") + Doviv3DengineGetLastError()).c_str());
        return;
    }
    std::vector<std::vector<BYTE>> frames = MovingFrames();
    std::vector<BYTE> output(kStride * kHeight);
    std::size_t i = 0, losses = 0;
    // Frames at the camera's pace, from frame i on, until the worker has found the face again.
    auto holdFace = [&] {
        ImageDescriptor out{output.data(), kWidth, kHeight, kStride, MEDIASUBTYPE_RGB24};
        for (int tries = 0; tries < 1000 && transform->Tracker()->Mode() != CFaceTracker::kModeTracking; ++tries) {
            ImageDescriptor in{frames[i++ % frames.size()].data(), kWidth, kHeight, kStride, MEDIASUBTYPE_RGB24};
            transform->ProcessFrame(&in, &out);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        return transform->Tracker()->Mode() == CFaceTracker::kModeTracking;
    };
    for (auto _ : state) {
        if (transform->Tracker()->Mode() != CFaceTracker::kModeTracking) {
            state.PauseTiming();
            ++losses;
            const bool held = holdFace();
            state.ResumeTiming();
            if (!held) {
                state.SkipWithError("the tracker does not find the face again");
                break;
            }
        }
        ImageDescriptor in{frames[i++ % frames.size()].data(), kWidth, kHeight, kStride, MEDIASUBTYPE_RGB24};
        ImageDescriptor out{output.data(), kWidth, kHeight, kStride, MEDIASUBTYPE_RGB24};
        transform->ProcessFrame(&in, &out);
    }
    state.counters["losses"] = benchmark::Counter(static_cast<double>(losses), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
    Doviv3DengineRemoveAccessory("rednose");
    transform->Stop();
}

void BM_DetectMultiScale(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::CascadeClassifier cascade(DEZODU_CASCADE_FOLDER "/haarcascade_frontalface_default.xml");
    if (cascade.empty()) {
        state.SkipWithError("no face cascade");
        return;
    }
    std::vector<cv::Mat> frames;
    for (const std::vector<BYTE>& frame : MovingFrames()) {
        cv::Mat topDown;
        cv::flip(cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<BYTE*>(frame.data()), kStride), topDown, 0);
        frames.push_back(topDown);
    }
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const cv::Mat& bgr = frames[i++ % frames.size()];
        cv::Mat gray;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        cv::equalizeHist(gray, gray);
        std::vector<cv::Rect> faces;
        cascade.detectMultiScale(gray, faces, 1.1, 3, 0, cv::Size(30, 30));
        if (!faces.empty()) ++found;
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ProcessFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectMultiScale)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
