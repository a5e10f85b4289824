// A recorded file's video as ffprobe (the program from Debian) reads it: the declared frame
// rate, its frames and how many of them are empty (an AVI index entry that repeats the
// frame before), the key frames and whether the times only go forward.
#pragma once

#include <string>
#include <vector>

namespace capture_testing {

struct VideoProbe {
    bool read = false;
    std::string error;
    double declaredRate = 0;   // r_frame_rate of the video stream
    double duration = 0;       // the container's, seconds (0 when it says none)
    int frames = 0;            // video packets
    int emptyFrames = 0;       // packets without data (a repeat in an AVI index)
    std::vector<double> keyFrameTimes;  // seconds
    bool timesGoForward = true;         // packet times strictly increase
    double seconds = 0;                 // last packet time - first
    long long bytes = 0;                // of all video packets
};

VideoProbe ProbeVideo(const std::string& file);

}  // namespace capture_testing
