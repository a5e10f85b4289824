// Per 320 x 240 frame on a picture that moves like a panning camera:
//  - TrackHeld: the face tracker alone while it holds the face (it follows the face and
//    lets the cascade look again every few frames); counter worst_ms: the slowest frame;
//  - FramePath: track, render (one accessory on the face) and stamp, as the transform
//    filter does per frame; worst_ms as above;
//  - FindFace: the tracker's own search of the whole frame, as on a start or after a loss
//    (on the tracker's worker, not the streaming thread);
//  - DetectEveryFrame: OpenCV's detectMultiScale on the whole frame turned top-down (the
//    cascade only knows upright faces; the tracker turns frames too), the cost without
//    tracking (counter found: the share of frames it finds the face in);
//  - TestCameraCoverage/fps: 1,200 frames of the moving test camera (the picture drifting
//    and growing, as the program's default camera paints it) handed to the tracker at the
//    camera's pace, 15 or 30 frames a second, with an accessory rendered on each: counters
//    found and drawn (the share of frames from the first one with the face on, in which the
//    face was found and the accessory drawn; the goal is 1), longest_gap (the most frames
//    in a row without it) and first_found (the frame the face was first found in).
// OpenCV runs on one thread (cv::setNumThreads(1)); pass --threads to let it use all cores.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/engine/tracker/FaceTracker.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "outside/dovivtracker/DovivTracker.h"
#include "testing/FacePicture.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/TestCameraPainter.h"

using testing_support::VideoFrame;

namespace {

// The slowest of the frames timed, for the worst_ms counter.
class WorstFrame {
public:
    void Start() { m_started = std::chrono::steady_clock::now(); }
    void Stop() {
        const auto took = std::chrono::steady_clock::now() - m_started;
        m_worst = std::max(m_worst, std::chrono::duration<double, std::milli>(took).count());
    }
    double Milliseconds() const { return m_worst; }

private:
    std::chrono::steady_clock::time_point m_started;
    double m_worst = 0;
};

// Bottom-up frames of the fixture panning 2 pixels a frame right and back.
const std::vector<VideoFrame>& MovingFrames() {
    static const std::vector<VideoFrame> frames = [] {
        const VideoFrame picture = VideoFrame::LoadPng(testing_support::FacePicturePath());
        std::vector<VideoFrame> out;
        for (int i = 0; i < 30; ++i) out.push_back(picture.Moved(2 * i, i).Flipped());
        for (int i = 30; i > 0; --i) out.push_back(picture.Moved(2 * i, i).Flipped());
        return out;
    }();
    return frames;
}

void BM_TrackHeld(benchmark::State& state) {
    cv::setNumThreads(1);
    CComPtr<CFaceTracker> tracker;
    CreateInstance(&tracker);
    tracker->Start();
    std::vector<VideoFrame> frames = MovingFrames();
    std::size_t i = 0, lost = 0;
    {
        // The first frame searches the whole picture; from then on the face is held.
        ImageDescriptor first = frames[0].Descriptor();
        int found = 0;
        tracker->ProcessFrame(&first, &found);
    }
    WorstFrame worst;
    for (auto _ : state) {
        ImageDescriptor frame = frames[i++ % frames.size()].Descriptor();
        int found = 0;
        worst.Start();
        tracker->ProcessFrame(&frame, &found);
        worst.Stop();
        if (!found) ++lost;
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["worst_ms"] = worst.Milliseconds();
    state.SetItemsProcessed(state.iterations());
}

void BM_FramePath(benchmark::State& state) {
    cv::setNumThreads(1);
    // An accessory on the nose.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tracker_bench_accessory" / "nose";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "accessory.txt") << "layer image=nose.png anchor=nose width=0.3\n";
    {
        std::vector<std::uint8_t> rgba(16 * 16 * 4, 255);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = image.height = 16;
        image.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&image, (folder / "nose.png").c_str(), 0, rgba.data(), 0, nullptr);
    }
    AccessoryParams params{};
    Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params);

    CComPtr<CFaceTracker> tracker;
    CreateInstance(&tracker);
    tracker->Start();
    CDidiCommunication link;
    std::vector<VideoFrame> frames = MovingFrames();
    VideoFrame output(320, 240);
    std::size_t i = 0, lost = 0;
    {
        ImageDescriptor first = frames[0].Descriptor();
        int found = 0;
        tracker->ProcessFrame(&first, &found);
    }
    WorstFrame worst;
    for (auto _ : state) {
        VideoFrame& input = frames[i++ % frames.size()];
        ImageDescriptor in = input.Descriptor(), out = output.Descriptor();
        int found = 0;
        worst.Start();
        tracker->ProcessFrame(&in, &found);
        FaceData face{};
        if (found) {
            tracker->GetTransformation(&face);
            face.flags = FaceData::kFlagsFaceFound;
        } else {
            ++lost;
        }
        link.RenderFrame(&in, &out, &face);
        worst.Stop();
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["worst_ms"] = worst.Milliseconds();
    state.SetItemsProcessed(state.iterations());
    Doviv3DengineRemoveAccessory("nose");
    std::filesystem::remove_all(folder.parent_path());
}

void BM_TestCameraCoverage(benchmark::State& state) {
    cv::setNumThreads(1);
    const int fps = static_cast<int>(state.range(0));
    constexpr int kFrames = 1200;
    constexpr int kWidth = 320, kHeight = 240, kStride = kWidth * 3;
    const REFERENCE_TIME frameTime = 10000000 / fps;
    // A plain accessory on the nose.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tracker_bench_coverage" / "dot";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "accessory.txt") << "layer image=dot.png anchor=nose width=0.3\n";
    {
        std::vector<std::uint8_t> rgba(16 * 16 * 4, 255);
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = 0;  // magenta
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = image.height = 16;
        image.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&image, (folder / "dot.png").c_str(), 0, rgba.data(), 0, nullptr);
    }
    AccessoryParams params{};
    Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params);

    double foundShare = 0, drawnShare = 0;
    int longestGap = 0, firstFound = -1;
    for (auto _ : state) {
        CComPtr<CFaceTracker> tracker;
        CreateInstance(&tracker);
        tracker->Start();
        CDidiCommunication link;
        platform::TestCameraPainter painter(platform::BuiltInFacePicture(), true);
        std::vector<BYTE> input(kStride * kHeight), output(input.size());
        int found = 0, drawn = 0, gap = 0;
        firstFound = -1;
        longestGap = 0;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            // The camera's pace: the tracker's own search runs beside the frames, as in the program.
            std::this_thread::sleep_until(started + std::chrono::microseconds(i * frameTime / 10));
            painter.Paint(input.data(), kWidth, kHeight, kStride, i * frameTime);
            ImageDescriptor in{input.data(), kWidth, kHeight, kStride, {}};
            ImageDescriptor out{output.data(), kWidth, kHeight, kStride, {}};
            int faceFound = 0;
            tracker->ProcessFrame(&in, &faceFound);
            FaceData face{};
            if (faceFound) {
                tracker->GetTransformation(&face);
                face.flags = FaceData::kFlagsFaceFound;
            }
            link.RenderFrame(&in, &out, &face);
            if (firstFound < 0 && faceFound) firstFound = i;
            if (firstFound < 0) continue;
            // The magenta dot, which neither the camera's picture nor the code strip has.
            bool accessoryDrawn = false;
            for (std::size_t p = 0; p + 2 < output.size() && !accessoryDrawn; p += 3)
                accessoryDrawn = output[p] > 240 && output[p + 1] < 16 && output[p + 2] > 240;
            found += faceFound ? 1 : 0;
            drawn += accessoryDrawn ? 1 : 0;
            gap = faceFound && accessoryDrawn ? 0 : gap + 1;
            longestGap = std::max(longestGap, gap);
        }
        const int counted = firstFound < 0 ? 0 : kFrames - firstFound;
        foundShare = counted > 0 ? static_cast<double>(found) / counted : 0;
        drawnShare = counted > 0 ? static_cast<double>(drawn) / counted : 0;
        tracker->Stop();
    }
    state.counters["found"] = foundShare;
    state.counters["drawn"] = drawnShare;
    state.counters["longest_gap"] = longestGap;
    state.counters["first_found"] = firstFound;
    Doviv3DengineRemoveAccessory("dot");
    std::filesystem::remove_all(folder.parent_path());
}

void BM_FindFace(benchmark::State& state) {
    cv::setNumThreads(1);
    if (!doviv_InitializeFaceTracker()) {
        state.SkipWithError("no face cascade");
        return;
    }
    std::vector<VideoFrame> frames;
    for (const VideoFrame& frame : MovingFrames()) frames.push_back(frame.Flipped());
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        ImageDescriptor frame = frames[i++ % frames.size()].Descriptor();
        doviv_StartFaceTracking();  // forgets the face: the whole frame is searched
        if (doviv_TrackFace(&frame)) ++found;
    }
    doviv_StopFaceTracking();
    doviv_DestroyFaceTracker();
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_DetectEveryFrame(benchmark::State& state) {
    cv::setNumThreads(state.range(0) != 0 ? -1 : 1);
    cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
    std::vector<VideoFrame> frames;
    for (const VideoFrame& frame : MovingFrames()) frames.push_back(frame.Flipped());
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        VideoFrame& frame = frames[i++ % frames.size()];
        const cv::Mat bgr(frame.Height(), frame.Width(), CV_8UC3, frame.Data(), frame.Stride());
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

BENCHMARK(BM_TrackHeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestCameraCoverage)->Arg(15)->Arg(30)->ArgName("fps")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectEveryFrame)->Arg(0)->ArgName("allThreads")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectEveryFrame)->Arg(1)->ArgName("allThreads")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
