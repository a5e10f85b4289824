// CCamHandOverWatch: whether the main program publishes frames, and at what size and rate,
// seen in the frame hand-over's header alone: the watch is no reader of the camera, so the
// writer hands it no frame and waits for it on none. The writer publishes while the header's
// frame time moves (it has moved within the last second, also across a new connection of the
// writer); the size is the one it wrote at its latest connection; the rate is the frame duration it said then ("source sample" of the
// camera's settings) or, when it said none, the shortest step of the frame times seen.
#pragma once

#include <cstdint>

#include "jovixcam/CamHeaderReader.h"
#include "jovixserv/engine/records/CamFrameHeader.h"

class CCamHandOverWatch {
public:
    static constexpr std::uint64_t kQuiet = 1000000000ull;           // nanoseconds without a new frame
    static constexpr std::uint64_t kMapRetry = 500000000ull;          // between looks for a missing header
    static constexpr int kMaxWidth = 1920, kMaxHeight = 1080;         // what the camera takes
    static constexpr int kStepsForRate = 8;

    struct Writer {
        bool live = false;
        int width = 0;
        int height = 0;
        std::uint32_t rateNum = 0;  // 0: not known yet
        std::uint32_t rateDenom = 1;
    };

    CCamHandOverWatch() = default;
    CCamHandOverWatch(const CCamHandOverWatch&) = delete;
    CCamHandOverWatch& operator=(const CCamHandOverWatch&) = delete;

    // Reads the shared header at `now` (CLOCK_MONOTONIC nanoseconds).
    Writer Look(std::uint64_t now);
    // Judges one reading of the header at `now`; `saidDuration` is the writer's frame duration
    // in 100-ns units as it said it (0: none). Look reads and hands on here.
    Writer Take(const CamFrameHeader& header, std::uint64_t now, std::int64_t saidDuration);
    // The rate of a frame duration (100-ns units): whole frames per second when within 3 %
    // of a whole number, else 10000000 / duration.
    static void RateOf(std::int64_t duration, std::uint32_t& numerator, std::uint32_t& denominator);

private:
    bool Map(std::uint64_t now);

    CCamHeaderReader m_header;
    std::uint64_t m_nextMap = 0;
    std::uint64_t m_changed = 0;  // when the header was mapped, or last changed

    // What was seen of the writer.
    std::uint32_t m_processId = 0;
    int m_width = 0, m_height = 0;
    std::int64_t m_time = 0;
    bool m_timeSeen = false;
    std::uint64_t m_moved = 0;  // when the frame time last moved; 0: not since the writer came
    std::int64_t m_shortestStep = 0;
    int m_steps = 0;
    bool m_durationRead = false;
    std::int64_t m_saidDuration = 0;
};
