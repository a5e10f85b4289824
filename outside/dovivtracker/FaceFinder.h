// The tracker behind DovivTracker's calls: a Haar frontal-face cascade that searches the
// whole frame while no face is known and only the neighbourhood of the last face (at a
// reduced scale) while one is, with the reported face smoothed over the frames. Not
// thread-safe; the library's calls serialise it.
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
    // Loads the cascade; false when the file is missing or unreadable.
    bool Load(const std::string& cascadeFile);
    CFaceFinder();
    ~CFaceFinder();

    // Forgets the face (a new start).
    void Reset();
    // Tracks one top-down BGR frame; true when the face is in it.
    bool Track(const unsigned char* pixels, int width, int height, int stride);

    DovivTransformation Transformation() const;
    int FrameWidth() const { return m_frameWidth; }
    int FrameHeight() const { return m_frameHeight; }

private:
    std::optional<FaceBox> DetectFull(const cv::Mat& bgr);
    std::optional<FaceBox> DetectNear(const cv::Mat& bgr, const FaceBox& last);
    void Smooth(const FaceBox& measured, bool reacquired);

    std::unique_ptr<cv::CascadeClassifier> m_cascade;
    std::optional<FaceBox> m_last;      // raw face of the last frame, while it is held
    std::optional<FaceBox> m_smoothed;  // what is reported
    bool m_foundNow = false;
    unsigned m_sequence = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
};

}  // namespace dovivtracker
