// The tracker behind DovivTracker's calls: a Haar frontal-face cascade that searches the
// whole frame while no face is known. While one is held, the face is followed from frame to
// frame by matching a small picture of it (taken at its last detection) near where it was,
// and the cascade looks again only in the face's neighbourhood (at a reduced scale) every
// few frames or as soon as the match weakens. The reported face is smoothed over the
// frames. Not thread-safe; the library's calls serialise it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "outside/dovivtracker/DovivTransformation.h"

namespace cv {
class CascadeClassifier;
class Mat;
}  // namespace cv

namespace dovivtracker {

struct FaceBox {
    float x = 0, y = 0, width = 0, height = 0;
    float CentreX() const { return x + width / 2; }
    float CentreY() const { return y + height / 2; }
};

class CFaceFinder {
public:
    // Frames followed between two searches of the cascade while the face is held.
    static constexpr int kRedetectAfter = 4;

    // Loads the cascade; false when the file is missing or unreadable.
    bool Load(const std::string& cascadeFile);
    CFaceFinder();
    ~CFaceFinder();

    // How many frames are followed between the cascade's searches; 0 searches every frame.
    void SetRedetectAfter(int frames) { m_redetectAfter = frames; }
    // Forgets the face (a new start).
    void Reset();
    // Tracks one top-down BGR frame; true when the face is in it.
    bool Track(const unsigned char* pixels, int width, int height, int stride);

    DovivTransformation Transformation() const;
    // The face as measured in the last frame (before smoothing), while it is held.
    std::optional<FaceBox> Measured() const { return m_last; }
    // Whether the last frame's face came from the cascade (true) or from following it (false).
    bool LastWasDetected() const { return m_lastDetected; }
    int FrameWidth() const { return m_frameWidth; }
    int FrameHeight() const { return m_frameHeight; }

private:
    std::optional<FaceBox> DetectFull(const cv::Mat& bgr);
    std::optional<FaceBox> DetectNear(const cv::Mat& bgr, const FaceBox& last);
    // Follows the held face by its picture; nothing when the match is too weak.
    std::optional<FaceBox> Follow(const cv::Mat& bgr, const FaceBox& last);
    // Keeps the picture of a face the cascade has just found, for Follow.
    void TakeTemplate(const cv::Mat& bgr, const FaceBox& face);
    void Smooth(const FaceBox& measured, bool reacquired);

    std::unique_ptr<cv::CascadeClassifier> m_cascade;
    std::optional<FaceBox> m_last;      // raw face of the last frame, while it is held
    std::optional<FaceBox> m_smoothed;  // what is reported
    std::unique_ptr<cv::Mat> m_template;  // grey face picture at m_templateScale, empty when none
    float m_templateScale = 1.0f;
    float m_templateOffsetX = 0, m_templateOffsetY = 0;  // the face's corner from the picture's
    int m_redetectAfter = kRedetectAfter;
    int m_sinceDetection = 0;  // frames followed since the cascade last found the face
    bool m_lastDetected = false;
    bool m_foundNow = false;
    unsigned m_sequence = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
};

}  // namespace dovivtracker
