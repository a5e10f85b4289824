/*
 * Runs a DirectShow capture graph on a dedicated thread and passes its frames to a sink. Start
 * creates a stop event, launches the thread and blocks on a future until the thread reports either
 * a format or an error. The thread then handles window messages until Stop sets the event, after
 * which it dismantles the graph itself. Stop joins the thread, so the graph is gone when it
 * returns.
 */
#include "outside/captureengine/CameraReader.h"

#include <cstdlib>
#include <future>
#include <mutex>

#include "jovixcam/grab/VideoDeviceByName.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Text.h"
#include "platform/user/Messages.h"

namespace {

// The grabber's callback: hands frames on until it is switched off.
class FrameCallback final : public ISampleGrabberCB {
public:
    explicit FrameCallback(CCameraReader::Sink sink) : m_sink(std::move(sink)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
            *object = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the reader thread's stack, which outlives the graph.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Not the path in use: SetCallback is given 1, which selects BufferCB.
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, long length) override {
        std::lock_guard guard(m_lock);
        // The sink runs under the lock and must not call CCameraReader::Stop. That would wait for
        // the reader thread, which in turn waits for this lock in Off.
        if (m_on && buffer != nullptr && length > 0) m_sink(buffer, length, sampleTime);
        return S_OK;
    }
    // Once this returns, no call to the sink is under way and none can follow.
    void Off() {
        std::lock_guard guard(m_lock);
        m_on = false;
    }

private:
    CCameraReader::Sink m_sink;  // set by the constructor, constant after
    std::mutex m_lock;           // held while the sink is called, so that Off waits for a call under way
    bool m_on = true;            // guarded by m_lock
};

// The one report the thread sends back to Start.
struct Started {
    HRESULT hr = E_FAIL;
    CCameraReader::Format format;
    std::string error;
};

}  // namespace

// Held by both the reader and its thread, so the event is closed only after the last of them lets
// go.
struct CCameraReader::Shared {
    HANDLE stop = nullptr;
    ~Shared() {
        if (stop != nullptr) CloseHandle(stop);
    }
};

CCameraReader::CCameraReader() = default;

CCameraReader::~CCameraReader() { Stop(); }

HRESULT CCameraReader::Start(const std::string& device, Sink sink, Format& format, std::string& error) {
    Stop();
    m_shared = std::make_shared<Shared>();
    // Manual reset: once set, the event stays set, so a stop requested before the thread reaches
    // its wait is not lost.
    m_shared->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_shared->stop == nullptr) {
        error = "The recording cannot start: no event for its camera thread.";
        return E_OUTOFMEMORY;
    }
    std::promise<Started> started;
    std::future<Started> result = started.get_future();
    // The promise is captured by reference, which works because Start stays in result.get() until
    // the thread has set the value. The device name is copied, as the thread uses it for its
    // messages.
    m_thread = std::thread([device, sink = std::move(sink), shared = m_shared, &started]() mutable {
        // CoUninitialize must balance only a successful call, so the result is kept for each way
        // out.
        const HRESULT initialised = CoInitialize(nullptr);
        {
            Started report;
            CComPtr<IBaseFilter> camera;
            report.hr = OpenVideoDeviceByName(platform::Utf8ToWide(device), &camera);
            if (FAILED(report.hr) || !camera) {
                report.error = report.hr == VFW_E_NOT_FOUND
                                   ? "There is no video input device \"" + device +
                                         "\": the virtual camera is not installed for this user."
                                   : "The video input device \"" + device + "\" cannot be opened.";
                // Success without a filter is turned into a failure, because Start looks at the
                // code alone.
                if (SUCCEEDED(report.hr)) report.hr = E_FAIL;
                started.set_value(std::move(report));
                if (SUCCEEDED(initialised)) CoUninitialize();
                return;
            }
            CComPtr<IGraphBuilder> graph;
            CComPtr<ICaptureGraphBuilder2> builder;
            CComPtr<IBaseFilter> grabberFilter, renderer;
            // The results of these calls are not looked at one by one: a failed creation shows as
            // a null pointer in the joint test below.
            DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
            DShowCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&builder));
            DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter,
                                reinterpret_cast<void**>(&grabberFilter));
            DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&renderer));
            CComPtr<ISampleGrabber> grabber;
            FrameCallback callback(std::move(sink));
            CComPtr<IMediaControl> control;
            if (!graph || !builder || !grabberFilter || !renderer ||
                FAILED(grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber))) ||
                FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
                report.hr = E_FAIL;
                report.error = "The media graph for the camera cannot be made.";
                started.set_value(std::move(report));
                if (SUCCEEDED(initialised)) CoUninitialize();
                return;
            }
            CMediaType wanted;
            wanted.majortype = MEDIATYPE_Video;
            wanted.subtype = MEDIASUBTYPE_RGB24;
            // The type has to be set before the pins are connected, since it decides which
            // connection the grabber accepts.
            grabber->SetMediaType(&wanted);
            grabber->SetCallback(&callback, 1);
            builder->SetFiltergraph(graph);
            graph->AddFilter(camera, L"Camera");
            graph->AddFilter(grabberFilter, L"SampleGrabber");
            graph->AddFilter(renderer, L"Null renderer");
            // Connects the camera through the grabber to the null renderer, which ends the chain
            // and discards the frames once the callback has seen them.
            report.hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, grabberFilter, renderer);
            AM_MEDIA_TYPE connected{};
            if (SUCCEEDED(report.hr)) report.hr = grabber->GetConnectedMediaType(&connected);
            const VIDEOINFOHEADER* info = SUCCEEDED(report.hr) ? VideoInfoOf(&connected) : nullptr;
            if (info != nullptr) {
                report.format.width = static_cast<int>(std::labs(info->bmiHeader.biWidth));
                report.format.height = static_cast<int>(std::labs(info->bmiHeader.biHeight));
                // In a bitmap header a positive height means that the bottom row comes first. The
                // sign is kept here because the height itself is stored as an absolute value.
                report.format.bottomUp = info->bmiHeader.biHeight > 0;
                // Rows are padded to a multiple of four bytes: a width of 638 takes 1914 bytes and
                // gives a stride of 1916.
                report.format.stride = (report.format.width * 3 + 3) & ~3;
                report.format.frameDuration = info->AvgTimePerFrame;
            }
            // `info` points into this media type, so its fields are copied before the release.
            // Afterwards it is only compared with null.
            FreeMediaType(connected);
            if (info == nullptr || report.format.width < 2 || report.format.height < 2) {
                // A connection that worked but has no usable picture size still needs a failure
                // code, or the thread would go on as if running.
                if (SUCCEEDED(report.hr)) report.hr = VFW_E_TYPE_NOT_ACCEPTED;
                report.error = "The video input device \"" + device + "\" gives no picture the recording can take.";
            } else if (FAILED(report.hr = control->Run())) {
                report.error = "The video input device \"" + device + "\" does not run.";
            }
            // Taken before the report is moved into the promise.
            const bool running = SUCCEEDED(report.hr);
            started.set_value(std::move(report));
            if (running) {
                // Serve the camera's window until Stop.
                HANDLE stop = shared->stop;
                for (;;) {
                    // Wakes for the stop event or for window messages. The endless timeout relies
                    // on Stop setting the event.
                    const DWORD woke = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
                    if (woke == WAIT_OBJECT_0) break;
                    // The queue is emptied completely, because the wait above wakes only for input
                    // that has arrived since it was last looked at.
                    MSG msg;
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                }
                control->Stop();
            }
            // Failed starts come through here too. The callback is switched off first, since it
            // lives in this block and must not be in use when the block ends.
            callback.Off();
            grabber->SetCallback(nullptr, 1);
            // The camera keeps its graph registered until it leaves it.
            graph->RemoveFilter(camera);
            graph->RemoveFilter(grabberFilter);
            graph->RemoveFilter(renderer);
        }
        // The block above has released its interfaces by now, while COM was still initialised.
        if (SUCCEEDED(initialised)) CoUninitialize();
    });
    // Blocks until the thread has set its report, which every path through it does exactly once.
    Started report = result.get();
    if (FAILED(report.hr)) {
        error = report.error;
        // A thread that reported failure is already on its way out. Stop joins it and drops the
        // event, leaving the object ready for another Start.
        Stop();
        return report.hr;
    }
    format = report.format;
    return S_OK;
}

// Works without a Start and when called twice, since each step checks first. It must come from a
// thread other than the reader's own, which cannot join itself.
void CCameraReader::Stop() {
    if (m_shared && m_shared->stop != nullptr) SetEvent(m_shared->stop);
    if (m_thread.joinable()) m_thread.join();
    m_shared.reset();
}
