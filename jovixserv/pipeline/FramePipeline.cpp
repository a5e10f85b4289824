/*
 * Builds a camera graph in a fixed order and takes it down in a single place. Start checks the
 * options, then makes the components check, the window, the link and the graph, sets the format,
 * connects the filters, adds the accessory and runs. From the first thing built onwards, a failure
 * goes through Stop, which tests what exists and so can clear a half-built pipeline. Once running,
 * the owner polls PumpEvents for window messages and graph events, and still has to call Stop
 * after it reports an end.
 */
#include "jovixserv/pipeline/FramePipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/ComponentsCheck.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/filters/jvxTransform/jvxTransform.h"
#include "jovixserv/pipeline/CameraSizes.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "platform/dshow/DShow.h"
#include "platform/kernel/Places.h"
#include "platform/user/User.h"

namespace {

constexpr wchar_t kWindowClass[] = L"DezoduPipelineOwner";

std::string HresultText(HRESULT hr) {
    // "0x", eight digits and the terminator take 11 of the 16 characters; E_FAIL reads 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The size of the frames on the camera's capture pin: its connection's, else its format's.
bool ReadFrameSize(IAMStreamConfig* config, int& width, int& height) {
    if (config == nullptr) return false;
    CMediaType type;
    CComPtr<IPin> pin;
    // Both steps must succeed; a pin that is not connected yet has no connection type, and the
    // format it is set to is read instead.
    bool known = SUCCEEDED(config->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pin))) &&
                 SUCCEEDED(pin->ConnectionMediaType(&type));
    if (!known) {
        AM_MEDIA_TYPE* format = nullptr;
        if (FAILED(config->GetFormat(&format)) || format == nullptr) return false;
        type = *format;
        DeleteMediaType(format);
    }
    const VIDEOINFOHEADER* info = VideoInfoOf(&type);
    if (info == nullptr) return false;
    width = static_cast<int>(info->bmiHeader.biWidth);
    // A negative height marks a top-down bitmap, so -240 is reported as 240 rows.
    height = static_cast<int>(std::abs(info->bmiHeader.biHeight));
    return true;
}

// A second registration fails and keeps the first; creating the window tells.
void RegisterOwnerClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
}

}  // namespace

CFramePipeline::CFramePipeline() = default;

// Destroying the members alone would leave the accessory on, the link registered and the window
// open; Stop undoes these too.
CFramePipeline::~CFramePipeline() { Stop(); }

std::vector<std::string> CFramePipeline::CameraNames() {
    std::vector<std::string> names;
    std::unique_ptr<CComponentsCheck> check;
    std::unique_ptr<CDeviceList> list;
    // A failure gives an empty list, which the caller cannot tell from having no cameras. The
    // device list is declared after the check it was created from, so it is destroyed first.
    if (FAILED(CComponentsCheck::Create(&check)) || FAILED(CDeviceList::Create(check.get(), &list)) ||
        FAILED(list->Enumerate(CLSID_VideoInputDeviceCategory)))
        return names;
    for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetAt(i)->name);
    return names;
}

HRESULT CFramePipeline::Start(const Options& options, std::string& error) {
    // Refused without calling Stop, so the running graph stays untouched. The option checks that
    // follow also return directly, as nothing has been built yet.
    if (m_graph) {
        error = "the pipeline is already running";
        return E_UNEXPECTED;
    }
    if (options.width < 2 || options.height < 2 || options.width > 1920 || options.height > 1080) {
        error = "the frame size must lie between 2 x 2 and 1920 x 1080";
        return E_INVALIDARG;
    }
    if (options.framesPerSecond < 1 || options.framesPerSecond > 250) {
        error = "the frame rate must lie between 1 and 250 frames per second";
        return E_INVALIDARG;
    }
    // The accessory is checked before anything is built: a wrong folder is the likeliest mistake.
    std::string accessoryPath;
    if (!options.accessory.empty()) {
        std::error_code failure;
        // A missing folder need not be an error here, hence the separate directory test. The
        // accessory's name is later taken from this resolved path, so for a symbolic link it is
        // the target's name that counts.
        const std::filesystem::path folder = std::filesystem::weakly_canonical(options.accessory, failure);
        if (failure || !std::filesystem::is_directory(folder, failure)) {
            error = "no accessory folder \"" + options.accessory + "\"";
            return E_INVALIDARG;
        }
        accessoryPath = folder.string();
    }

    HRESULT hr = CComponentsCheck::Create(&m_check);
    if (FAILED(hr)) {
        error = "the media graph components are missing";
        Stop();
        return hr;
    }
    RegisterOwnerClass();
    // The window has no size and is not made visible; it exists to give the graph a window to
    // notify. Windows ties it to the creating thread, which must also pump its messages and
    // destroy it.
    m_window = CreateWindowExW(0, kWindowClass, L"Dezodu pipeline", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_window == nullptr) {
        error = "cannot create the graph's notification window";
        Stop();
        return E_FAIL;
    }

    CComPtr<IMoniker> camera;
    {
        std::unique_ptr<CDeviceList> list;
        hr = CDeviceList::Create(m_check.get(), &list);
        if (SUCCEEDED(hr)) hr = list->Enumerate(CLSID_VideoInputDeviceCategory);
        // The list is null when its creation failed; a count of 0 then leads to the error below
        // instead of a null access.
        const int count = list ? list->GetCount() : 0;
        // The search does not end at a match, so of several devices with the same name the last is
        // taken. The smart pointer holds its own reference, which keeps the moniker valid after
        // the list is destroyed with this block.
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i)
            if (list->GetAt(i)->name == options.camera) camera = list->GetAt(i)->moniker;
        if (!camera) {
            error = "no camera named \"" + options.camera + "\"";
            if (count == 0) error += " (no video input device is listed)";
            for (int i = 0; i < count; ++i)
                error += (i == 0 ? "; cameras: \"" : ", \"") + list->GetAt(i)->name + "\"";
            Stop();
            return E_INVALIDARG;
        }
    }

    m_link = std::make_unique<CDidiCommunication>();
    // Registered before the graph is created and cleared after it is gone, so the link is in place
    // for the whole life of the transform filters.
    SetTransformFilterLink(m_link.get());
    hr = CCaptureGraph::Create(m_check.get(), m_window, &m_graph);
    if (SUCCEEDED(hr)) hr = m_graph->AddVideoSource(camera, nullptr);
    if (FAILED(hr)) {
        error = "cannot open the camera \"" + options.camera + "\" (" + HresultText(hr) + ")";
        Stop();
        return hr;
    }
    // Frame times count units of 100 ns: 15 frames per second give 666666, rounded down, and 250
    // give 40000.
    const REFERENCE_TIME frameTime = 10000000LL / options.framesPerSecond;
    const std::string asked = std::to_string(options.width) + " x " + std::to_string(options.height);
    // Without a stream configuration there are no capabilities to compare, so even an exact
    // request goes through the graph's own format choice.
    if (options.exactSize && m_graph->VideoStreamConfig() != nullptr) {
        const CCameraSizes sizes(m_graph->VideoStreamConfig());
        if (!sizes.Offers(options.width, options.height)) {
            error = "the camera \"" + options.camera + "\" cannot give frames of " + asked + "; it gives " +
                    sizes.Describe();
            Stop();
            return VFW_E_INVALIDMEDIATYPE;
        }
        hr = sizes.SetExact(options.width, options.height, frameTime);
    } else {
        hr = m_graph->SetFormat(options.width, options.height, frameTime, &MEDIASUBTYPE_RGB24);
    }
    if (FAILED(hr)) {
        error = "the camera refuses RGB24 frames of " + std::to_string(options.width) + " x " +
                std::to_string(options.height) + " (" + HresultText(hr) + ")";
        Stop();
        return hr;
    }
    // The format has to be set before this call, because connecting the pins settles the media
    // type they use.
    hr = m_graph->BuildPreview();
    if (FAILED(hr)) {
        error = "cannot connect the camera to the transform and hand-over filters (" + HresultText(hr) + ")";
        // The hand-over shares its frames through the runtime folder: say when that is what failed.
        if (const std::string problem = platform::RuntimeDirProblem(); !problem.empty()) error += ": " + problem;
        Stop();
        return hr;
    }
    // Read only now, since the connection may have settled on another size than the one asked for.
    // When no size can be read, the requested one is reported.
    if (!ReadFrameSize(m_graph->VideoStreamConfig(), m_frameWidth, m_frameHeight)) {
        m_frameWidth = options.width;
        m_frameHeight = options.height;
    }
    // Setting the format successfully does not settle it: the size read after connecting has to
    // match as well.
    if (options.exactSize && (m_frameWidth != options.width || m_frameHeight != options.height)) {
        error = "the camera \"" + options.camera + "\" delivers " + std::to_string(m_frameWidth) + " x " +
                std::to_string(m_frameHeight) + " instead of " + asked;
        Stop();
        return VFW_E_INVALIDMEDIATYPE;
    }
    if (!accessoryPath.empty()) {
        AccessoryParams params{};
        params.flags = AccessoryParams::kFlagsStarted;
        const int added = Doviv3DengineAddParametrizedAccessory(accessoryPath.c_str(), &params);
        if (added < 0) {
            // The engine names the file, line and key at fault (docs/accessory-format.md).
            error = "accessory \"" + options.accessory + "\": " + Doviv3DengineGetLastError();
            Stop();
            return E_INVALIDARG;
        }
        // Set only once the accessory was added, so Stop removes nothing that was not put on. A
        // folder ending in "hats/red" gives the name "red".
        m_accessoryName = std::filesystem::path(accessoryPath).filename().string();
    }
    hr = m_graph->Run();
    if (FAILED(hr)) {
        error = "the graph does not run (" + HresultText(hr) + ")";
        Stop();
        return hr;
    }
    return S_OK;
}

void CFramePipeline::Stop() {
    // The graph goes first, so that the accessory, link and window are not taken away while it is
    // still running. Members already cleared are skipped, which makes a second call harmless.
    if (m_graph) {
        m_graph->Stop();
        m_graph->Close();
        m_graph.reset();
    }
    if (!m_accessoryName.empty()) {
        Doviv3DengineRemoveAccessory(m_accessoryName.c_str());
        m_accessoryName.clear();
    }
    // The transform filters are gone with the graph; only then may the link go.
    if (m_link) {
        SetTransformFilterLink(nullptr);
        m_link.reset();
    }
    if (m_window != nullptr) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    // The graph was created from this check, so the check is released after it.
    m_check.reset();
    m_frameWidth = m_frameHeight = 0;
}

bool CFramePipeline::PumpEvents(std::string& error) {
    MSG message;
    // A null window takes the messages of the whole calling thread, and the call returns at once
    // when none is waiting.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Having no graph, or no event interface below, counts as still going, so a true answer does
    // not prove that a stream runs.
    if (!m_graph || m_graph->Graph() == nullptr) return true;
    CComPtr<IMediaEventEx> events;
    if (FAILED(m_graph->Graph()->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)))) return true;
    long code = 0;
    LONG_PTR first = 0, second = 0;
    // Two flags, because an error may replace an end-of-stream text but not the reverse: a
    // completion followed by an abort reports the abort. Of several errors the first is kept.
    bool going = true, failed = false;
    // With a timeout of 0 the queue is emptied without waiting.
    while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
        // An error says more than the end of the stream that follows it.
        if (code == EC_ERRORABORT && !failed) {
            error = "the stream stopped with error " + HresultText(static_cast<HRESULT>(first));
            going = false;
            failed = true;
        } else if ((code == EC_COMPLETE || code == EC_USERABORT) && going) {
            error = "the camera's stream ended";
            going = false;
        }
        // Events that are ignored above need this too, as their parameters may own memory. It
        // comes after the error code has been read from them.
        events->FreeEventParams(code, first, second);
    }
    return going;
}

bool CFramePipeline::IsFaceFound() { return m_graph && m_graph->IsFaceFound(); }
