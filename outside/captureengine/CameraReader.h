// CCameraReader: the video of a recording. A thread of its own opens a video input device
// by its friendly name (the virtual camera "Dezodu") through the system device
// enumerator, as any other program would, runs it into a sample grabber asking for
// RGB24, and hands each frame on with its sample time. The thread owns the graph and
// serves the window messages the camera's filter needs while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/kernel/HResult.h"

class CCameraReader {
public:
    struct Format {
        int width = 0;
        int height = 0;
        bool bottomUp = true;
        int stride = 0;                  // bytes per row
        long long frameDuration = 0;     // 100 ns units; 0 when the camera does not say
    };
    // A frame (RGB24 as Format says) and its sample time in seconds since the graph ran;
    // called on the streaming thread.
    using Sink = std::function<void(const std::uint8_t* frame, long length, double sampleTime)>;

    CCameraReader();
    ~CCameraReader();
    CCameraReader(const CCameraReader&) = delete;
    CCameraReader& operator=(const CCameraReader&) = delete;

    // Opens and runs the device; returns once it runs (S_OK with `format` filled) or has
    // failed (`error` in words). VFW_E_NOT_FOUND when no device has that name.
    HRESULT Start(const std::string& device, Sink sink, Format& format, std::string& error);
    // Stops the graph and ends the thread; no frame is handed on after it returns.
    void Stop();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
