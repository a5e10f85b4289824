// dovivcam-grab: opens the virtual camera "Dezodu" through the system device enumerator,
// runs it into a sample grabber and writes the first N frames as PNG files.
//
//   dovivcam-grab [--count N] [--out FOLDER] [--timeout SECONDS] [--device NAME]
//   dovivcam-grab --register | --unregister     (the plug-in beside this program)
//
// Exit codes: 0 all frames written; 1 bad arguments or a file that cannot be written;
// 2 the camera is not there or cannot be opened; 3 not all frames arrived in time.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "jovixcam/grab/FrameCollector.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/InprocServer.h"
#include "platform/dshow/DShow.h"
#include "platform/gdi/Png.h"
#include "platform/kernel/Text.h"
#include "platform/user/Messages.h"

namespace {

struct Options {
    int count = 10;
    std::string folder = ".";
    double timeoutSeconds = 10;
    std::wstring device = L"Dezodu";
    int registration = 0;  // 1 register, -1 unregister
};

void Usage() {
    std::fprintf(stderr,
                 "usage: dovivcam-grab [--count N] [--out FOLDER] [--timeout SECONDS] [--device NAME]\n"
                 "       dovivcam-grab --register | --unregister\n");
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* text = nullptr;
        if (arg == "--register") {
            options.registration = 1;
        } else if (arg == "--unregister") {
            options.registration = -1;
        } else if (arg == "--count" && value(text)) {
            char* end = nullptr;
            const long count = std::strtol(text, &end, 10);
            if (*end != 0 || count < 1 || count > 100000) return false;
            options.count = static_cast<int>(count);
        } else if (arg == "--out" && value(text)) {
            options.folder = text;
        } else if (arg == "--timeout" && value(text)) {
            char* end = nullptr;
            options.timeoutSeconds = std::strtod(text, &end);
            if (*end != 0 || !(options.timeoutSeconds > 0) || options.timeoutSeconds > 86400) return false;
        } else if (arg == "--device" && value(text)) {
            options.device = platform::Utf8ToWide(text);
        } else {
            return false;
        }
    }
    return true;
}

// The plug-in beside this program: its own registration.
int RunRegistration(int direction) {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 2;
    const std::filesystem::path plugin = std::filesystem::path(std::string(self, static_cast<size_t>(length)))
                                             .parent_path() / "libdovivcam.so";
    void* module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "dovivcam-grab: cannot load %s: %s\n", plugin.c_str(), dlerror());
        return 2;
    }
    auto function = reinterpret_cast<HRESULT (*)()>(
        dlsym(module, direction > 0 ? "DllRegisterServer" : "DllUnregisterServer"));
    const HRESULT hr = function != nullptr ? function() : E_FAIL;
    dlclose(module);
    if (FAILED(hr)) {
        std::fprintf(stderr, "dovivcam-grab: %s failed (0x%08X)\n", direction > 0 ? "registration" : "unregistration",
                     static_cast<unsigned>(hr));
        return 2;
    }
    return 0;
}

// The device's filter, found by its friendly name among the video input devices.
HRESULT OpenDevice(const std::wstring& name, IBaseFilter** filter) {
    CComPtr<ICreateDevEnum> devices;
    HRESULT hr = DShowCreateInstance(CLSID_SystemDeviceEnum, nullptr, IID_ICreateDevEnum,
                                     reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) return hr;
    CComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    if (hr != S_OK || !monikers) return VFW_E_NOT_FOUND;
    for (;;) {
        CComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (monikers->Next(1, &moniker, &fetched) != S_OK || fetched != 1) return VFW_E_NOT_FOUND;
        CComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
            continue;
        VARIANT value;
        VariantInit(&value);
        const bool match = SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR &&
                           value.bstrVal != nullptr && name == value.bstrVal;
        VariantClear(&value);
        if (match) return moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    }
}

bool WritePng(const std::vector<BYTE>& frame, const VIDEOINFOHEADER& info, const std::string& path) {
    const int width = static_cast<int>(info.bmiHeader.biWidth);
    const int height = static_cast<int>(std::labs(info.bmiHeader.biHeight));
    const bool bottomUp = info.bmiHeader.biHeight > 0;
    auto surface = platform::Surface::Create(width, height, 24, bottomUp);
    if (!surface || frame.size() < surface->ByteSize()) return false;
    std::memcpy(surface->Bits(), frame.data(), surface->ByteSize());
    return platform::SavePngFile(*surface, false, path);
}

// Serves messages sent to this thread (the camera's window takes frames by WM_COPYDATA)
// while waiting for the frames.
bool WaitForFrames(CFrameCollector& collector, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (;;) {
        if (collector.WaitAll(20)) return true;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

int Grab(const Options& options) {
    std::error_code error;
    std::filesystem::create_directories(options.folder, error);
    if (!std::filesystem::is_directory(options.folder)) {
        std::fprintf(stderr, "dovivcam-grab: cannot make the folder %s\n", options.folder.c_str());
        return 1;
    }
    const std::string deviceName = platform::WideToUtf8(options.device);
    CComPtr<IBaseFilter> camera;
    const HRESULT opened = OpenDevice(options.device, &camera);
    if (FAILED(opened) || !camera) {
        if (opened == VFW_E_NOT_FOUND)
            std::fprintf(stderr, "dovivcam-grab: no video input device \"%s\" (is the virtual camera registered?)\n",
                         deviceName.c_str());
        else
            std::fprintf(stderr, "dovivcam-grab: cannot open the camera \"%s\" (0x%08X)\n", deviceName.c_str(),
                         static_cast<unsigned>(opened));
        return 2;
    }

    CComPtr<IGraphBuilder> graph;
    CComPtr<ICaptureGraphBuilder2> builder;
    CComPtr<IBaseFilter> grabberFilter, sink;
    DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    DShowCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, IID_ICaptureGraphBuilder2,
                        reinterpret_cast<void**>(&builder));
    DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabberFilter));
    DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
    CComPtr<ISampleGrabber> grabber;
    if (!graph || !builder || !grabberFilter || !sink ||
        FAILED(grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber)))) {
        std::fprintf(stderr, "dovivcam-grab: the media graph cannot be made\n");
        return 2;
    }
    CMediaType wanted;
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    grabber->SetMediaType(&wanted);
    CFrameCollector collector(static_cast<size_t>(options.count));
    grabber->SetCallback(&collector, 1);
    builder->SetFiltergraph(graph);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(grabberFilter, L"SampleGrabber");
    graph->AddFilter(sink, L"Null renderer");
    HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, grabberFilter, sink);
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(hr)) hr = grabber->GetConnectedMediaType(&connected);
    const VIDEOINFOHEADER* info = SUCCEEDED(hr) ? VideoInfoOf(&connected) : nullptr;
    if (info == nullptr) {
        std::fprintf(stderr, "dovivcam-grab: the camera \"%s\" does not connect (0x%08X)\n", deviceName.c_str(),
                     static_cast<unsigned>(hr));
        FreeMediaType(connected);
        return 2;
    }
    const VIDEOINFOHEADER format = *info;
    FreeMediaType(connected);

    CComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (!control || FAILED(control->Run())) {
        std::fprintf(stderr, "dovivcam-grab: the graph does not run\n");
        return 2;
    }
    const bool all = WaitForFrames(collector, options.timeoutSeconds);
    control->Stop();
    grabber->SetCallback(nullptr, 1);
    const auto frames = collector.Take();

    int written = 0;
    for (const auto& frame : frames) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", written + 1);
        const std::string path = (std::filesystem::path(options.folder) / name).string();
        if (!WritePng(frame, format, path)) {
            std::fprintf(stderr, "dovivcam-grab: cannot write %s\n", path.c_str());
            return 1;
        }
        ++written;
    }
    if (!all) {
        std::fprintf(stderr, "dovivcam-grab: %d of %d frames arrived within %g s (is the main program publishing?)\n",
                     written, options.count, options.timeoutSeconds);
        return 3;
    }
    std::printf("dovivcam-grab: %d frames of %dx%d written to %s\n", written,
                static_cast<int>(format.bmiHeader.biWidth), static_cast<int>(std::labs(format.bmiHeader.biHeight)),
                options.folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 1;
    }
    const HRESULT initialised = CoInitialize(nullptr);
    const int result = options.registration != 0 ? RunRegistration(options.registration) : Grab(options);
    if (SUCCEEDED(initialised)) CoUninitialize();
    return result;
}
