// CCamReader: reads the virtual camera as every program that opens it does: the device by
// its name through the system device enumerator, its capture pin into a sample grabber and
// a null renderer, at the shortest frame time the camera takes, so that every frame the
// main program publishes comes through. The camera is then a reader of the frame hand-over
// like any other, and its rules (one copy per frame, dead writers, checked sizes) hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jovixcam/grab/CameraGrabGraph.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/GrabberInterfaces.h"

class CCamReader final : public ISampleGrabberCB {
public:
    // A picture as the camera delivers it: RGB24, rows bottom-up, padded to 4 bytes, with its
    // time stamp in seconds (the writer's own frame times on the camera's grid of frame slots,
    // so their spacing is the writer's rate, whatever the delivery's jitter).
    using FrameSink = std::function<void(const BYTE* rgb24, int width, int height, double sampleTime)>;

    explicit CCamReader(FrameSink sink) : m_sink(std::move(sink)) {}
    ~CCamReader();
    CCamReader(const CCamReader&) = delete;
    CCamReader& operator=(const CCamReader&) = delete;

    // Opens the device and runs its graph; S_OK, or what failed with `why` told.
    HRESULT Open(const std::wstring& device, std::string& why);
    void Close();
    bool IsOpen() const { return m_open; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The size the main program publishes now, as the camera knows it; differs from
    // Width() x Height() after the writer changed its size (the graph must be made anew).
    bool SourceSize(int& width, int& height);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // Lives as long as its graph (Close releases the graph first).
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, long length) override;

private:
    FrameSink m_sink;  // set by the constructor, constant after
    // The owner's thread alone (Open, Close): the graph is stopped before they change.
    CComPtr<IBaseFilter> m_camera;
    CComPtr<IAMStreamConfig> m_config;
    CCameraGrabGraph m_graph;
    bool m_open = false;
    AM_MEDIA_TYPE* m_formatBefore = nullptr;  // the camera keeps its last format for the next program
    // Set before m_delivering and cleared after the graph has stopped: the delivery thread
    // reads them only while delivering.
    int m_width = 0;
    int m_height = 0;
    std::atomic<bool> m_delivering{false};  // atomic
};
