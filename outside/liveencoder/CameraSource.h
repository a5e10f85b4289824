// CCameraSource: a video input device by its name, run into a sample grabber as RGB24. Frames
// are kept in order with their sample times (a few; the oldest go when the encoder falls
// behind). The thread that opens it must serve its window messages while the camera runs
// (the virtual camera hands frames over by messages).
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "jovixcam/grab/CameraGrabGraph.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/GrabberInterfaces.h"

class CCameraSource final : public ISampleGrabberCB {
public:
    CCameraSource() = default;
    ~CCameraSource();
    CCameraSource(const CCameraSource&) = delete;
    CCameraSource& operator=(const CCameraSource&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // Owned by the encoder, which stops the graph before it goes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, long length) override;

    // Opens the device and runs the graph; false with a reason.
    bool Open(const std::wstring& device, std::string& error);
    void Close();
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Rows bottom-up when the height in the format is positive.
    bool BottomUp() const { return m_bottomUp; }
    // The camera's frame duration (100-ns units), as its media type says; 30 frames a
    // second when it says none.
    long long FrameDuration() const { return m_frameDuration; }
    // The oldest frame not yet taken, with its sample time in seconds.
    bool TakeFrame(std::vector<BYTE>& frame, double& sampleTime);
    // Frames lost because the encoder fell behind.
    long long Dropped();

private:
    CComPtr<IBaseFilter> m_camera;
    CCameraGrabGraph m_graph;
    // Set by Open before the graph runs, constant while it runs (the owner's thread reads them).
    int m_width = 0;
    int m_height = 0;
    bool m_bottomUp = true;
    long long m_frameDuration = 333333;
    // Guarded by m_lock: the frames the graph's thread hands to the encoder.
    std::mutex m_lock;
    struct Frame {
        double time = 0;
        std::vector<BYTE> pixels;
    };
    static constexpr size_t kMaxFrames = 8;
    std::deque<Frame> m_frames;
    long long m_dropped = 0;
};
