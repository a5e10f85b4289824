// CFramePipeline: the frame pipeline without windows on screen. It builds the capture
// graph on a camera (the test camera unless a camera is named), puts one accessory on,
// and runs camera -> jvxXForm (track, render, stamp) -> jvxDest (hand-over to the
// virtual camera readers) until it is stopped. All calls come from one thread, which
// also owns the graph's (hidden) notification window and must pump its messages through
// PumpEvents.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/HResult.h"

class CCaptureGraph;
class CComponentsCheck;
class CDidiCommunication;
struct HWND__;

class CFramePipeline {
public:
    // The friendly name of the test camera among the video input devices.
    static constexpr const char* kTestCamera = "Dezodu Test Camera";

    struct Options {
        std::string camera = kTestCamera;  // friendly name of the video input device
        std::string accessory;             // accessory folder; empty: none
        int width = 320;
        int height = 240;
        // With exactSize a camera that cannot give width x height itself is refused;
        // without it the camera gives the size nearest to it (see FrameWidth/FrameHeight).
        bool exactSize = false;
        int framesPerSecond = 15;
    };

    CFramePipeline();
    ~CFramePipeline();
    CFramePipeline(const CFramePipeline&) = delete;
    CFramePipeline& operator=(const CFramePipeline&) = delete;

    // Builds and runs the graph. On failure everything built is taken down again and
    // `error` says what went wrong in words for the user.
    HRESULT Start(const Options& options, std::string& error);
    // Stops the graph and takes the accessory off; harmless when not started.
    void Stop();
    bool IsRunning() const { return m_graph != nullptr; }

    // Dispatches the pending window messages and reads the graph's events. Answers false
    // (with `error` filled) when the graph stopped on its own: an error or the end of the stream.
    bool PumpEvents(std::string& error);
    bool IsFaceFound();
    // The size of the frames the camera delivers, as negotiated by Start; 0 when not running.
    int FrameWidth() const { return m_frameWidth; }
    int FrameHeight() const { return m_frameHeight; }
    // The accessory's system name (the last component of its folder); empty when none is on.
    const std::string& AccessoryName() const { return m_accessoryName; }

    // The friendly names of the video input devices, sorted.
    static std::vector<std::string> CameraNames();

private:
    std::unique_ptr<CComponentsCheck> m_check;
    std::unique_ptr<CDidiCommunication> m_link;
    HWND__* m_window = nullptr;
    std::unique_ptr<CCaptureGraph> m_graph;
    std::string m_accessoryName;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
};
