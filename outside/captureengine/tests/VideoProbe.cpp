/*
 * Runs ffprobe twice on one file and turns its text output into a VideoProbe. The first run gives
 * the declared rate and the duration; the second lists the video packets, from which the counts,
 * times and sizes are gathered. If either run ends with a nonzero status, its error text is
 * returned and read stays false, so callers must look at read first.
 */
#include "outside/captureengine/tests/VideoProbe.h"

#include <sstream>

#include "testing/Tool.h"

namespace capture_testing {

namespace {

// Takes a plain number or a fraction: 30000/1001 gives about 29.97. A zero denominator, or text
// that stod refuses such as N/A, gives 0.
double Rational(const std::string& text) {
    const size_t slash = text.find('/');
    try {
        if (slash == std::string::npos) return std::stod(text);
        const double den = std::stod(text.substr(slash + 1));
        return den != 0 ? std::stod(text.substr(0, slash)) / den : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

VideoProbe ProbeVideo(const std::string& file) {
    VideoProbe probe;
    const auto stream = testing_support::RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                  "stream=r_frame_rate:format=duration", "-of",
                                                  "default=noprint_wrappers=1", file});
    if (stream.status != 0) {
        probe.error = stream.err;
        return probe;
    }
    std::istringstream lines(stream.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("r_frame_rate=", 0) == 0) probe.declaredRate = Rational(line.substr(13));
        if (line.rfind("duration=", 0) == 0) probe.duration = Rational(line.substr(9));
    }
    const auto packets = testing_support::RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "packet=pts_time,size,flags", "-of", "csv=p=0", file});
    if (packets.status != 0) {
        probe.error = packets.err;
        return probe;
    }
    std::istringstream rows(packets.out);
    double first = -1, last = -1;
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::string time, size, flags;
        std::getline(fields, time, ',');
        std::getline(fields, size, ',');
        std::getline(fields, flags, ',');
        // A packet without a time is left out of the counts and bytes too, not only of the time
        // checks.
        if (time.empty() || time == "N/A") continue;
        const double at = Rational(time);
        ++probe.frames;
        if (size == "0") ++probe.emptyFrames;
        probe.bytes += static_cast<long long>(Rational(size));
        if (flags.find('K') != std::string::npos) probe.keyFrameTimes.push_back(at);
        if (last >= 0 && at <= last) probe.timesGoForward = false;
        if (first < 0) first = at;
        last = at;
    }
    // With no timed packet both are still -1, so the difference is 0.
    probe.seconds = last - first;
    probe.read = true;
    return probe;
}

}  // namespace capture_testing
