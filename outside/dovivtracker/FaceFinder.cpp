#include "outside/dovivtracker/FaceFinder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace dovivtracker {

namespace {

// Full detection. The cascade's 24 pixel window misses small faces: below about 64 pixels
// it samples them too coarsely (every second position, scale steps of 10%) to gather its
// three neighbouring hits, most of all on a picture scaled without smoothing. So faces from
// kLargeFace up are looked for in the frame itself, and smaller ones, down to kMinFaceSize,
// in the frame enlarged kSmallFaceZoom times (only when the first pass finds none).
constexpr int kMinFaceSize = 24;
constexpr int kLargeFace = 64;
constexpr float kSmallFaceZoom = 2.0f;
// Frames a face may be followed without the cascade finding it again.
constexpr int kMaxFollowedFrames = 3 * CFaceFinder::kRedetectAfter;
// Near the last face: the search window is this many face widths wide, and it is
// scaled (down, or up for a small face) so that the face is about kNearFaceSize pixels wide.
constexpr float kNearWindow = 2.0f;
constexpr float kNearFaceSize = 48.0f;
constexpr float kNearMaxZoom = 2.0f;
// Faces whose size changes by more than this between two frames are not the same face.
constexpr float kNearMinScale = 0.75f;
constexpr float kNearMaxScale = 1.35f;
// Following the held face: its picture is kept kFollowFace pixels wide and looked for up to
// kFollowReach face widths from where it was. The cascade looks again after
// CFaceFinder::kRedetectAfter followed frames (so the face's size and any drift are
// corrected), or at once when the best match scores below kFollowMinMatch (normalised
// correlation, 1 a perfect match).
constexpr float kFollowFace = 32.0f;
constexpr float kFollowReach = 0.5f;
constexpr double kFollowMinMatch = 0.8;

cv::Mat Gray(const cv::Mat& bgr) {
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

// The largest candidate, in frame pixels.
std::optional<FaceBox> Largest(const std::vector<cv::Rect>& faces, float scale) {
    if (faces.empty()) return std::nullopt;
    const auto largest = std::max_element(faces.begin(), faces.end(),
                                          [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    return FaceBox{largest->x / scale, largest->y / scale, largest->width / scale, largest->height / scale};
}

FaceBox ToBox(const cv::Rect& r, float scale, float offsetX, float offsetY) {
    return {offsetX + r.x / scale, offsetY + r.y / scale, r.width / scale, r.height / scale};
}

}  // namespace

CFaceFinder::CFaceFinder() = default;
CFaceFinder::~CFaceFinder() = default;

bool CFaceFinder::Load(const std::string& cascadeFile) {
    // The searches here are small: spread over a thread pool, they cost more in waking and
    // spinning workers than they save. The tracker's own worker thread runs the searches
    // of a lost face beside the video.
    cv::setNumThreads(1);
    auto cascade = std::make_unique<cv::CascadeClassifier>();
    try {
        if (!cascade->load(cascadeFile) || cascade->empty()) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    m_cascade = std::move(cascade);
    Reset();
    return true;
}

void CFaceFinder::Reset() {
    m_last.reset();
    m_smoothed.reset();
    m_foundNow = false;
    m_sequence = 0;
    m_template.reset();
    m_sinceDetection = 0;
    m_lastDetected = false;
}

std::optional<FaceBox> CFaceFinder::DetectFull(const cv::Mat& bgr) {
    // No histogram equalisation over the whole frame: a bright or graded background then
    // decides the face's contrast, and the cascade loses faces it finds in the plain grey.
    const cv::Mat gray = Gray(bgr);
    std::vector<cv::Rect> faces;
    m_cascade->detectMultiScale(gray, faces, 1.1, 3, 0, cv::Size(kLargeFace, kLargeFace));
    if (!faces.empty()) return Largest(faces, 1.0f);

    cv::Mat zoomed;
    cv::resize(gray, zoomed, cv::Size(), kSmallFaceZoom, kSmallFaceZoom, cv::INTER_LINEAR);
    const int minSize = static_cast<int>(kMinFaceSize * kSmallFaceZoom);
    const int maxSize = static_cast<int>(std::ceil(kLargeFace * kSmallFaceZoom * 1.1f));
    m_cascade->detectMultiScale(zoomed, faces, 1.1, 3, 0, cv::Size(minSize, minSize), cv::Size(maxSize, maxSize));
    return Largest(faces, kSmallFaceZoom);
}

std::optional<FaceBox> CFaceFinder::DetectNear(const cv::Mat& bgr, const FaceBox& last) {
    const float side = std::max(last.width, last.height) * kNearWindow;
    cv::Rect window(static_cast<int>(std::lround(last.CentreX() - side / 2)),
                    static_cast<int>(std::lround(last.CentreY() - side / 2)), static_cast<int>(std::lround(side)),
                    static_cast<int>(std::lround(side)));
    window &= cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (window.width < 24 || window.height < 24) return std::nullopt;

    const float scale = std::min(kNearMaxZoom, kNearFaceSize / last.width);
    cv::Mat part;
    if (scale < 1.0f)
        cv::resize(bgr(window), part, cv::Size(), scale, scale, cv::INTER_AREA);
    else if (scale > 1.0f)
        cv::resize(bgr(window), part, cv::Size(), scale, scale, cv::INTER_LINEAR);
    else
        part = bgr(window);
    // Equalised over the window only, which is mostly face.
    cv::Mat gray = Gray(part);
    cv::equalizeHist(gray, gray);

    const float expected = last.width * scale;
    const int minSize = std::max(20, static_cast<int>(expected * kNearMinScale));
    const int maxSize = static_cast<int>(std::ceil(expected * kNearMaxScale));
    if (gray.cols < minSize || gray.rows < minSize) return std::nullopt;
    std::vector<cv::Rect> faces;
    m_cascade->detectMultiScale(gray, faces, 1.05, 2, 0, cv::Size(minSize, minSize), cv::Size(maxSize, maxSize));
    if (faces.empty()) return std::nullopt;

    // The candidate nearest to where the face was.
    std::optional<FaceBox> best;
    float bestDistance = 0;
    for (const cv::Rect& r : faces) {
        const FaceBox box = ToBox(r, scale, static_cast<float>(window.x), static_cast<float>(window.y));
        const float distance = std::hypot(box.CentreX() - last.CentreX(), box.CentreY() - last.CentreY());
        if (!best || distance < bestDistance) {
            best = box;
            bestDistance = distance;
        }
    }
    return best;
}

void CFaceFinder::TakeTemplate(const cv::Mat& bgr, const FaceBox& face) {
    m_template.reset();
    const cv::Rect box = cv::Rect(static_cast<int>(std::lround(face.x)), static_cast<int>(std::lround(face.y)),
                                  static_cast<int>(std::lround(face.width)),
                                  static_cast<int>(std::lround(face.height))) &
                         cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (box.width < 8 || box.height < 8 || face.width <= 0) return;
    m_templateScale = kFollowFace / face.width;
    const cv::Size size(std::max(1, static_cast<int>(std::lround(box.width * m_templateScale))),
                        std::max(1, static_cast<int>(std::lround(box.height * m_templateScale))));
    cv::Mat part;
    cv::resize(bgr(box), part, size, 0, 0, m_templateScale < 1.0f ? cv::INTER_AREA : cv::INTER_LINEAR);
    m_template = std::make_unique<cv::Mat>(Gray(part));
    // Where the face's own corner lies from the picture's (the box was rounded to pixels).
    m_templateOffsetX = face.x - static_cast<float>(box.x);
    m_templateOffsetY = face.y - static_cast<float>(box.y);
}

namespace {

// The peak's position between pixels, from a parabola through it and its two neighbours.
float PeakOffset(float before, float peak, float after) {
    const float curve = before - 2 * peak + after;
    if (!(curve < 0)) return 0;
    return std::clamp(0.5f * (before - after) / curve, -0.5f, 0.5f);
}

}  // namespace

std::optional<FaceBox> CFaceFinder::Follow(const cv::Mat& bgr, const FaceBox& last) {
    if (!m_template || m_template->empty()) return std::nullopt;
    const float reach = kFollowReach * last.width;
    cv::Rect window(static_cast<int>(std::floor(last.x - m_templateOffsetX - reach)),
                    static_cast<int>(std::floor(last.y - m_templateOffsetY - reach)),
                    static_cast<int>(std::ceil(last.width + 2 * reach)) + 1,
                    static_cast<int>(std::ceil(last.height + 2 * reach)) + 1);
    window &= cv::Rect(0, 0, bgr.cols, bgr.rows);
    const float scale = m_templateScale;
    const cv::Size size(static_cast<int>(std::lround(window.width * scale)),
                        static_cast<int>(std::lround(window.height * scale)));
    if (size.width < m_template->cols + 2 || size.height < m_template->rows + 2) return std::nullopt;
    cv::Mat part;
    cv::resize(bgr(window), part, size, 0, 0, scale < 1.0f ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Mat gray = Gray(part);
    cv::Mat scores;
    cv::matchTemplate(gray, *m_template, scores, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    if (!(best >= kFollowMinMatch)) return std::nullopt;

    float x = static_cast<float>(at.x), y = static_cast<float>(at.y);
    if (at.x > 0 && at.x + 1 < scores.cols)
        x += PeakOffset(scores.at<float>(at.y, at.x - 1), scores.at<float>(at.y, at.x),
                        scores.at<float>(at.y, at.x + 1));
    if (at.y > 0 && at.y + 1 < scores.rows)
        y += PeakOffset(scores.at<float>(at.y - 1, at.x), scores.at<float>(at.y, at.x),
                        scores.at<float>(at.y + 1, at.x));
    // Picture pixels of the scaled window back to frame pixels.
    const float scaleX = static_cast<float>(size.width) / static_cast<float>(window.width);
    const float scaleY = static_cast<float>(size.height) / static_cast<float>(window.height);
    return FaceBox{static_cast<float>(window.x) + x / scaleX + m_templateOffsetX,
                   static_cast<float>(window.y) + y / scaleY + m_templateOffsetY, last.width, last.height};
}

void CFaceFinder::Smooth(const FaceBox& measured, bool reacquired) {
    if (reacquired || !m_smoothed) {
        m_smoothed = measured;
        return;
    }
    // Small changes are detector jitter and are damped; large ones are movement and are
    // followed at once, so accessories stay still on a still face and keep up with a moving one.
    FaceBox& s = *m_smoothed;
    const float moved = std::hypot(measured.CentreX() - s.CentreX(), measured.CentreY() - s.CentreY());
    const float grown = std::abs(measured.width - s.width);
    const float follow = std::clamp(std::max(moved, grown) / (0.15f * s.width), 0.3f, 1.0f);
    const float cx = s.CentreX() + follow * (measured.CentreX() - s.CentreX());
    const float cy = s.CentreY() + follow * (measured.CentreY() - s.CentreY());
    const float w = s.width + follow * (measured.width - s.width);
    const float h = s.height + follow * (measured.height - s.height);
    s = {cx - w / 2, cy - h / 2, w, h};
}

bool CFaceFinder::Track(const unsigned char* pixels, int width, int height, int stride) {
    if (!m_cascade || pixels == nullptr || width <= 0 || height <= 0 || stride < width * 3) return false;
    if (width != m_frameWidth || height != m_frameHeight) {
        Reset();
        m_frameWidth = width;
        m_frameHeight = height;
    }
    const cv::Mat bgr(height, width, CV_8UC3, const_cast<unsigned char*>(pixels), static_cast<std::size_t>(stride));

    std::optional<FaceBox> found;
    bool reacquired = false;
    bool detected = true;
    try {
        if (m_last) {
            if (m_sinceDetection < m_redetectAfter) {
                found = Follow(bgr, *m_last);
                detected = !found;
            }
            if (!found) found = DetectNear(bgr, *m_last);
            // The cascade misses a face now and then (at a size between its steps): one that it
            // found a moment ago is followed by its picture a little longer before it is lost.
            if (!found && m_sinceDetection >= m_redetectAfter && m_sinceDetection < kMaxFollowedFrames) {
                found = Follow(bgr, *m_last);
                detected = false;
            }
        } else {
            found = DetectFull(bgr);
            reacquired = true;
        }
        if (found && detected) TakeTemplate(bgr, *found);
    } catch (const cv::Exception&) {
        found.reset();
    }

    m_foundNow = found.has_value();
    if (!found) {
        // Lost: the next frame searches everywhere. The last smoothed face stays reported.
        m_last.reset();
        m_template.reset();
        m_lastDetected = false;
        return false;
    }
    m_sinceDetection = detected ? 0 : m_sinceDetection + 1;
    m_lastDetected = detected;
    const std::optional<FaceBox> before = m_last;
    m_last = found;
    ++m_sequence;
    if (!detected && before && m_smoothed) {
        // A followed face moves exactly as its picture did, without the cascade's jitter:
        // the reported face goes along at once, so it does not lag behind a moving face.
        m_smoothed->x += found->x - before->x;
        m_smoothed->y += found->y - before->y;
    } else {
        Smooth(*found, reacquired);
    }
    return true;
}

DovivTransformation CFaceFinder::Transformation() const {
    DovivTransformation t;
    std::memset(&t, 0, sizeof t);
    t.frameWidth = m_frameWidth;
    t.frameHeight = m_frameHeight;
    if (!m_smoothed) return t;

    const FaceBox& f = *m_smoothed;
    const float s = f.width;
    const float focal = 0.866f * static_cast<float>(m_frameWidth);
    t.pose[0] = s;
    t.pose[3] = f.CentreX();
    t.pose[5] = s;
    t.pose[7] = f.CentreY();
    t.pose[10] = s;
    t.pose[11] = s > 0 ? focal * DovivTransformation::kFaceWidthMm / s : 0;
    t.pose[15] = 1;
    t.faceRect[0] = f.x;
    t.faceRect[1] = f.y;
    t.faceRect[2] = f.width;
    t.faceRect[3] = f.height;
    // The eyes of an upright frontal face, in proportion to the cascade's rectangle.
    t.leftEye[0] = f.x + 0.32f * f.width;
    t.leftEye[1] = f.y + 0.40f * f.height;
    t.rightEye[0] = f.x + 0.68f * f.width;
    t.rightEye[1] = t.leftEye[1];
    t.roll = 0;
    t.flags = DovivTransformation::kFaceValid | (m_foundNow ? DovivTransformation::kFoundNow : 0);
    t.sequence = m_sequence;
    return t;
}

}  // namespace dovivtracker
