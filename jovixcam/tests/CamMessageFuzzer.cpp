// What other processes hand the virtual camera, as arbitrary bytes: the WM_COPYDATA records
// its hidden window takes (frame size, frame reference, inline frame) and the frame header
// it reads from the hand-over mapping. The filter runs in a graph (filter -> sample grabber
// -> null renderer), and this process is the writer: it holds the mapping and has a frame
// in its arena, so that well-formed references reach the copying code.
//
// Input: byte 0 picks what the rest is:
//   0  WM_COPYDATA: byte 1 the kind (CAMDATA_*), the rest the record's bytes
//   1  the shared header: the rest is written over the mapping's CamFrameHeader
//   2  a frame reference of this process: the rest fills a CamFrameRefRecord, whose
//      process id is made this process's and whose address is taken modulo the arena frame
// Seeds: jovixcam/tests/cam_message_fuzzer_corpus/.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jovixcam/CamMessages.h"
#include "jovixcam/VirtualCamFilter.h"
#include "platform/dshow/CreateObject.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/kernel/FrameArena.h"
#include "platform/kernel/Kernel.h"

namespace {

using testing_support::PinOf;

struct Camera {
    Camera() {
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CamFrameHeader),
                                     kCamMappingName);
        view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CamFrameHeader)));
        frame = static_cast<BYTE*>(platform::FrameArena::Own().Allocate(kFrameBytes));
        for (size_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<BYTE>(i);

        CUnknown* created = nullptr;
        CreateObject([&](HRESULT* hr) { return created = CVirtualCamFilter::CreateInstance(nullptr, hr); },
                     IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        cam = static_cast<CVirtualCamFilter*>(created);
        DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabber));
        DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
        graph->AddFilter(filter, L"Dezodu");
        graph->AddFilter(grabber, L"Grabber");
        graph->AddFilter(sink, L"Sink");
        graph->Connect(PinOf(filter, PINDIR_OUTPUT), PinOf(grabber, PINDIR_INPUT));
        graph->Connect(PinOf(grabber, PINDIR_OUTPUT), PinOf(sink, PINDIR_INPUT));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        control->Run();
    }

    static constexpr size_t kFrameBytes = 320 * 3 * 240;
    HANDLE mapping = nullptr;
    BYTE* view = nullptr;
    BYTE* frame = nullptr;
    CComPtr<IBaseFilter> filter, grabber, sink;
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CVirtualCamFilter* cam = nullptr;
};

Camera& TheCamera() {
    static auto* camera = new Camera;  // lives for the whole run
    return *camera;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Camera& camera = TheCamera();
    if (size < 1 || camera.cam == nullptr || camera.view == nullptr) return 0;
    switch (data[0] % 3) {
    case 0: {
        if (size < 2) return 0;
        COPYDATASTRUCT copy{static_cast<ULONG_PTR>(data[1]), static_cast<DWORD>(size - 2),
                            const_cast<std::uint8_t*>(data + 2)};
        camera.cam->OnWindowMessage(camera.cam->Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
        break;
    }
    case 1:
        std::memset(camera.view, 0, sizeof(CamFrameHeader));
        std::memcpy(camera.view, data + 1, std::min(size - 1, sizeof(CamFrameHeader)));
        camera.cam->ReadSharedHeader();
        break;
    case 2: {
        CamFrameRefRecord record{};
        std::memcpy(&record, data + 1, std::min(size - 1, sizeof record));
        record.processId = GetCurrentProcessId();
        const std::uint32_t base = platform::FrameArena::Own().OffsetOf(camera.frame);
        record.frameAddress = base + record.frameAddress % Camera::kFrameBytes;
        // Relative to the stream's start, wrapping: times near the ends of the range stay reachable.
        record.time = static_cast<std::int64_t>(static_cast<std::uint64_t>(record.time) +
                                                static_cast<std::uint64_t>(camera.cam->StreamStart()));
        COPYDATASTRUCT copy{CAMDATA_FRAME_REF, sizeof record, &record};
        camera.cam->OnWindowMessage(camera.cam->Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
        break;
    }
    }
    return 0;
}
