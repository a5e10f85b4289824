/*
 * Takes RGB24 frames from another process and sends them downstream as a DirectShow live source.
 * The worker thread wakes on m_frameReady and reads a shared header, while the hidden window
 * receives WM_COPYDATA messages. Frame references from both go through OfferFrame, which checks
 * length, writer and time slot; inline frames go straight to DeliverFrame. There FillBuffer copies
 * the picture into a sample for the pin. m_frameLock guards size, rate and stream state,
 * m_headerLock the mapping, and m_writerLock the cached process handle.
 */
#include "jovixcam/VirtualCamFilter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "jovixcam/CamLogo.h"
#include "jovixcam/CamMessages.h"
#include "jovixcam/DovivCamGuids.h"
#include "jovixcam/VirtualCamPin.h"
#include "platform/com/ComPtr.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"

namespace {

// Rows of 24-bit pixels are padded to a multiple of four bytes: width 5 gives 15 + 3 = 18, masked
// down to 16.
LONG StrideOf(LONG width) { return (width * 3 + 3) & ~3; }

// Turns `rows` rows of `stride` bytes upside down in place.
void FlipRows(BYTE* first, LONG rows, LONG stride) {
    const size_t rowBytes = static_cast<size_t>(stride);
    // The middle row of an odd count stays put: with 5 rows, 0 swaps with 4 and 1 with 3.
    for (LONG top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        BYTE* a = first + static_cast<size_t>(top) * rowBytes;
        BYTE* b = first + static_cast<size_t>(bottom) * rowBytes;
        std::swap_ranges(a, a + rowBytes, b);
    }
}

// A kernel handle closed when its last holder lets go.
std::shared_ptr<void> SharedHandle(HANDLE handle) {
    // An empty pointer lets callers test for failure and keeps the deleter from seeing a null
    // handle.
    if (handle == nullptr) return nullptr;
    return std::shared_ptr<void>(handle, [](HANDLE h) { CloseHandle(h); });
}

// The frame-ready event has a name of its own, so that the writer can open it again from
// its process (the handle at window byte 12 is only valid here).
HANDLE CreateFrameReadyEvent(std::wstring& name) {
    static std::atomic<unsigned> counter{0};
    // The counter rises with each attempt, so a name already taken is not tried again and several
    // filters in one process get different names.
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = L"JOVIXCAM_FRAME_READY_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(counter.fetch_add(1));
        // Manual reset, initially unsignalled: the signal stays up until ThreadProc has handled
        // the frame and resets it.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (event == nullptr) return nullptr;
        // CreateEventW also succeeds by opening an existing event, and only the last error tells.
        // Sharing one would mix the signals of two readers.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return event;
        CloseHandle(event);
    }
    return nullptr;
}

}  // namespace

CUnknown* CVirtualCamFilter::CreateInstance(IUnknown* outer, HRESULT* hr) {
    auto* filter = new (std::nothrow) CVirtualCamFilter(outer, hr);
    // A failure inside the constructor comes back through hr together with a non-null object, so
    // the caller has to check both.
    if (filter == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
    return filter;
}

CVirtualCamFilter::CVirtualCamFilter(IUnknown* outer, HRESULT* hr)
    : CBaseFilter(L"DovivCam", outer, &m_stateLock, CLSID_DovivCam) {
    // A constructor cannot return a result, so failures are noted in hr and building goes on. The
    // destructor therefore tests the window, key, thread and event before ending them.
    auto fail = [hr] {
        if (hr != nullptr) *hr = E_FAIL;
    };
    HRESULT pinResult = S_OK;
    m_pin.reset(new (std::nothrow) CVirtualCamPin(this, &pinResult));
    if (!m_pin || FAILED(pinResult)) fail();

    // Must come before the window is created, because WM_NCCREATE copies this handle into the
    // window's extra bytes.
    m_frameReady = CreateFrameReadyEvent(m_frameReadyName);
    if (m_frameReady == nullptr) fail();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.cbWndExtra = kWindowExtraBytes;
    windowClass.lpszClassName = kCamReaderClass;
    RegisterClassExW(&windowClass);  // an earlier registration of this module is kept
    // WindowProc receives `this` during the call, before m_window is assigned.
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, kCamReaderClass, kCamReaderTitle, WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr, this);
    if (m_window == nullptr) fail();

    if (RegCreateKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_settings,
                       nullptr) == ERROR_SUCCESS) {
        DWORD value = 0, size = sizeof value, type = 0;
        // A stored value counts only if it fills the whole DWORD and lies between 4 and the
        // maximum; otherwise the member keeps its initial value.
        if (RegQueryValueEx(m_settings, L"width", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            size == sizeof value && value > 3 && value <= kMaxWidth)
            m_sourceWidth = static_cast<LONG>(value);
        // RegQueryValueEx overwrites the size with what it found, so it is set again before each
        // query.
        size = sizeof value;
        if (RegQueryValueEx(m_settings, L"height", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            size == sizeof value && value > 3 && value <= kMaxHeight)
            m_sourceHeight = static_cast<LONG>(value);
        // The destructor of an earlier filter stored this as a 64-bit value.
        LONGLONG sample = 0;
        size = sizeof sample;
        if (RegQueryValueEx(m_settings, L"sample", nullptr, &type, reinterpret_cast<BYTE*>(&sample), &size) ==
                ERROR_SUCCESS &&
            size == sizeof sample && sample >= kMinStoredFrameDuration)
            m_frameDuration = sample;
        // A writer that says its rate is followed until a reader asks for another.
        if (const REFERENCE_TIME source = SourceFrameDuration(); source > 0) {
            m_frameDuration = source;
            m_followingSource = true;
        }
    } else {
        // The destructor takes null as the sign that there is no key to write or close.
        m_settings = nullptr;
    }

    // The worker starts after the event and the stored settings are in place, since ThreadProc may
    // run before Create returns.
    if (!Create()) fail();

    // Posted, not sent, so that creating the filter does not wait for the owner. The window handle
    // tells the owner which reader this is.
    if (HWND owner = OwnerWindow(); owner != nullptr)
        PostMessageW(owner, WM_CAM_OPENED, reinterpret_cast<WPARAM>(m_window), 0);
}

CVirtualCamFilter::~CVirtualCamFilter() {
    if (HWND owner = OwnerWindow(); owner != nullptr)
        PostMessageW(owner, WM_CAM_CLOSED, reinterpret_cast<WPARAM>(m_window), 0);
    if (m_window != nullptr) {
        // The window must not reach this object any more, whichever thread ends it.
        SetWindowLongPtrW(m_window, kFilterOffset, 0);
        // DestroyWindow works only on the thread that created the window. From another thread
        // WM_CLOSE is posted instead; with the filter link cleared, it reaches DefWindowProcW,
        // which destroys the window.
        if (!DestroyWindow(m_window)) PostMessageW(m_window, WM_CLOSE, 0, 0);
        m_window = nullptr;
    }
    // The class points into this module, which may be unloaded after the last filter.
    UnregisterClassW(kCamReaderClass, nullptr);
    if (m_settings != nullptr) {
        // Kept for the next filter, whose constructor reads it back.
        LONGLONG duration = FrameDuration();
        RegSetValueEx(m_settings, L"sample", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&duration),
                      sizeof duration);
        RegCloseKey(m_settings);
    }
    // The worker uses the event, the header and the pin, so it must have ended before they go. It
    // looks for requests between waits of at most 100 ms, so this call can block for a moment.
    if (ThreadExists()) {
        CallWorker(kExit);
        Close();
    }
    if (m_frameReady != nullptr) CloseHandle(m_frameReady);
    {
        std::lock_guard guard(m_headerLock);
        m_header.Close();
    }
    m_pin.reset();
}

// Lists the graph in the running object table while the filter belongs to it. The cookie is taken
// with exchange(0), so two calls cannot revoke the same entry. Leaving the graph arrives as a null
// graph, which revokes and registers nothing.
HRESULT CVirtualCamFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CComPtr<IRunningObjectTable> table;
    GetRunningObjectTable(0, &table);
    // No lock is held here: the revoke may release the last hold on the earlier graph.
    if (const DWORD earlier = m_rotCookie.exchange(0); earlier != 0 && table) table->Revoke(earlier);
    if (graph != nullptr && table) {
        wchar_t item[64];
        // This is the name pattern that graph viewing tools look for. Both numbers are hexadecimal
        // with at least eight digits: process 4660 appears as 00001234.
        std::swprintf(item, 64, L"FilterGraph %08llx pid %08x",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(graph)),
                      static_cast<unsigned>(GetCurrentProcessId()));
        CComPtr<IMoniker> moniker;
        DWORD cookie = 0;
        // The table holds a strong reference to the graph until the entry is revoked. A failure
        // here leaves the cookie at 0 and does not stop the filter from joining.
        if (SUCCEEDED(CreateItemMoniker(L"!", item, &moniker)) &&
            SUCCEEDED(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker, &cookie)))
            m_rotCookie = cookie;
    }
    return CBaseFilter::JoinFilterGraph(graph, name);
}

HRESULT CVirtualCamFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    // Each interface has its own vtable pointer inside the object, so the cast must name the one
    // asked for.
    if (IsEqualIID(riid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (IsEqualIID(riid, IID_IVirtualCamControl))
        return GetInterface(static_cast<IVirtualCamControl*>(this), object);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    // The pin is a separate object; asking the filter for IPin hands out its pin directly.
    if (IsEqualIID(riid, IID_IPin) && m_pin) return GetInterface(static_cast<IPin*>(m_pin.get()), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

CBasePin* CVirtualCamFilter::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

HRESULT CVirtualCamFilter::Run(REFERENCE_TIME start) {
    {
        // The start time and the running flag change together, so a frame is not measured against
        // the start of an earlier run. The scope ends before the base class takes its own lock.
        CAutoLock lock(&m_frameLock);
        m_streamStart = start;
        m_running = true;
    }
    return CBaseFilter::Run(start);
}

HRESULT CVirtualCamFilter::Stop() {
    {
        CAutoLock lock(&m_frameLock);
        // DeliverFrame also delivers under m_frameLock, so the end of stream cannot overtake a
        // frame in progress.
        if (m_pin) m_pin->DeliverEndOfStream();
        // The next run counts its slots from zero again.
        m_nextSampleTime = 0;
        m_running = false;
    }
    return CBaseFilter::Stop();
}

HRESULT CVirtualCamFilter::GetState(DWORD milliseconds, FILTER_STATE* state) {
    const HRESULT hr = CBaseFilter::GetState(milliseconds, state);
    // A live source has no frame to show while paused. This success code tells the graph not to
    // wait for one.
    if (SUCCEEDED(hr) && state != nullptr && *state == State_Paused) return VFW_S_CANT_CUE;
    return hr;
}

SIZE CVirtualCamFilter::SourceSize() {
    CAutoLock lock(&m_frameLock);
    // Both values are read under one lock, so a width is never paired with the height of another
    // size.
    return SIZE{m_sourceWidth, m_sourceHeight};
}

REFERENCE_TIME CVirtualCamFilter::FrameDuration() {
    CAutoLock lock(&m_frameLock);
    return m_frameDuration;
}

REFERENCE_TIME CVirtualCamFilter::StreamStart() {
    CAutoLock lock(&m_frameLock);
    return m_streamStart;
}

LONG CVirtualCamFilter::SourceFrameBytes() {
    const SIZE size = SourceSize();
    // For 640 x 480 this is 1920 * 480 = 921600 bytes.
    return StrideOf(size.cx) * size.cy;
}

bool CVirtualCamFilter::SetSourceSize(LONG width, LONG height) {
    // A refused size leaves the previous one in force.
    if (width < 1 || height < 1 || width > kMaxWidth || height > kMaxHeight) return false;
    CAutoLock lock(&m_frameLock);
    m_sourceWidth = width;
    m_sourceHeight = height;
    return true;
}

void CVirtualCamFilter::MakeMediaType(CMediaType* mediaType) {
    const SIZE size = SourceSize();
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetTemporalCompression(FALSE);
    auto* info = reinterpret_cast<VIDEOINFO*>(type.AllocFormatBuffer(sizeof(VIDEOINFO)));
    if (info != nullptr) {
        info->bmiHeader.biSize = 40;
        info->bmiHeader.biWidth = size.cx;
        // A positive height marks the rows as bottom-up, the order in which FillBuffer reads the
        // source.
        info->bmiHeader.biHeight = size.cy;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = 24;
        info->bmiHeader.biCompression = 0;  // BI_RGB
        info->bmiHeader.biSizeImage = DIBSIZE(info->bmiHeader);
        // The rate frames come at, so that a reader that does not ask knows it.
        info->AvgTimePerFrame = FrameDuration();
        type.SetSampleSize(info->bmiHeader.biSizeImage);
    }
    *mediaType = type;
}

// ---- IAMStreamConfig

HRESULT CVirtualCamFilter::GetFormat(AM_MEDIA_TYPE** mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    CMediaType type;
    MakeMediaType(&type);
    CAutoLock lock(&m_frameLock);
    if (auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.Format()); info != nullptr)
        info->AvgTimePerFrame = m_frameDuration;
    *mediaType = CreateMediaType(&type);
    // The caller owns the returned type and must free both it and its format block.
    return *mediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Takes only the frame duration from the type; the size and pixel format in it are not applied.
HRESULT CVirtualCamFilter::SetFormat(AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr || mediaType->pbFormat == nullptr) return E_POINTER;
    if (mediaType->cbFormat < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
    REFERENCE_TIME duration = 0;
    // Copied bytewise because the format block is plain bytes and need not be aligned for a 64-bit
    // read.
    std::memcpy(&duration, mediaType->pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof duration);
    if (duration < 0) return E_INVALIDARG;  // a frame must last
    const REFERENCE_TIME source = duration != 0 ? 0 : SourceFrameDuration();
    CAutoLock lock(&m_frameLock);
    // 0 asks for nothing: the writer's rate when it says one, else the default.
    m_askedForRate = duration != 0;
    m_followingSource = duration == 0 && source > 0;
    // For example, 333333 is taken as asked; 0 with a writer at 400000 gives 400000 and follows
    // it; 0 without a writer's rate gives the default.
    m_frameDuration = duration != 0 ? duration : source > 0 ? source : kDefaultFrameDuration;
    return S_OK;
}

REFERENCE_TIME CVirtualCamFilter::SourceFrameDuration() {
    const REFERENCE_TIME said = CCamHeaderReader::SaidFrameDuration();
    // The rates a camera may offer (MinFrameInterval to MaxFrameInterval of the caps).
    return said >= kMinFrameInterval && said <= kMaxFrameInterval ? said : 0;
}

void CVirtualCamFilter::FollowSourceRate() {
    const REFERENCE_TIME source = SourceFrameDuration();
    // 0 stands for both no rate and one out of range; the current duration then stays.
    if (source <= 0) return;
    CAutoLock lock(&m_frameLock);
    // Tested under the lock that SetFormat holds when it writes the flag, so a rate asked for in
    // the meantime is not overwritten.
    if (m_askedForRate) return;
    m_frameDuration = source;
    m_followingSource = true;
}

HRESULT CVirtualCamFilter::GetNumberOfCapabilities(int* count, int* size) {
    if (count == nullptr || size == nullptr) return E_POINTER;
    *count = 1;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CVirtualCamFilter::GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) {
    if (index < 0) return E_INVALIDARG;
    // There is one capability, at index 0. S_FALSE marks the end of the list, not an error.
    if (index > 0) return S_FALSE;
    if (caps == nullptr) return E_POINTER;
    // The result is kept and returned at the end; the caps are filled in either way.
    const HRESULT hr = GetFormat(mediaType);
    const SIZE size = SourceSize();
    VIDEO_STREAM_CONFIG_CAPS config{};
    config.guid = FORMAT_VideoInfo;
    config.VideoStandard = 0;
    config.InputSize = config.MinCroppingSize = config.MaxCroppingSize = config.MaxOutputSize = size;
    config.MinOutputSize = SIZE{1, 1};
    config.CropGranularityX = config.CropGranularityY = config.CropAlignX = config.CropAlignY = 1;
    config.OutputGranularityX = config.OutputGranularityY = 1;
    // Intervals count in 100 ns units: 39215 is about 255 frames a second, and the maximum of
    // 10000000 is one frame a second.
    config.MinFrameInterval = 39215;
    config.MaxFrameInterval = 10000000;
    config.MinBitsPerSecond = 460800;
    config.MaxBitsPerSecond = 110592000;
    std::memcpy(caps, &config, sizeof config);
    return hr;
}

// ---- IVirtualCamControl and property pages

HWND CVirtualCamFilter::OwnerWindow() const { return FindWindowW(nullptr, kCamOwnerTitle); }

HRESULT CVirtualCamFilter::OpenDeviceDialog(DWORD dialog) {
    // SendMessageW returns only after the owner has handled the request, unlike the posted opened
    // and closed notices.
    if (HWND owner = OwnerWindow(); owner != nullptr)
        SendMessageW(owner, WM_CAM_SHOW_DIALOG, reinterpret_cast<WPARAM>(m_window), static_cast<LPARAM>(dialog));
    return S_OK;
}

HRESULT CVirtualCamFilter::GetDeviceDialogs(DWORD* mask) {
    if (mask == nullptr) return E_POINTER;
    *mask = 0;
    HWND owner = OwnerWindow();
    if (owner == nullptr) return S_FALSE;
    *mask = static_cast<DWORD>(SendMessageW(owner, WM_CAM_QUERY_DIALOGS, reinterpret_cast<WPARAM>(m_window), 0));
    return S_OK;
}

HRESULT CVirtualCamFilter::GetPages(CAUUID* pages) {
    if (pages == nullptr) return E_POINTER;
    // The count stays 0 until the array exists, so a failed call does not describe a missing
    // array. The caller frees pElems.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = CLSID_DovivCamPropertyPage;
    return S_OK;
}

// ---- Reading frames

DWORD CVirtualCamFilter::ThreadProc() {
    for (;;) {
        if (m_frameReady != nullptr) {
            // The time limit lets an idle thread notice an exit request and a writer that has
            // ended.
            if (WaitForSingleObject(m_frameReady, 100) == WAIT_OBJECT_0) {
                // Delivery happens inside this call, so the frame has been copied before the reset
                // lets the writer go on.
                ReadSharedHeader();
                ResetEvent(m_frameReady);  // the writer may reuse the frame now
            } else {
                ForgetEndedWriter();
            }
        } else {
            // Without an event there is nothing to wait on; the pause keeps the loop from
            // spinning.
            Sleep(100);
        }
        DWORD request = 0;
        if (CheckRequest(&request) && request == kExit) {
            // CallWorker in the destructor is blocked until this reply.
            Reply(0);
            return 0;
        }
    }
}

void CVirtualCamFilter::ReadSharedHeader() {
    // One copy, checked and used as a whole: the mapping may change under us.
    CamFrameHeader header;
    {
        std::lock_guard guard(m_headerLock);
        // Nothing readable in the mapping: this signal is skipped and the next one tries again.
        if (!m_header.Read(header)) return;
        if (m_header.Writer() != 0 && (header.processId != m_header.Writer() || !m_header.WriterAlive())) {
            // Another writer, or ours ended: a writer that starts anew may have made the
            // mapping anew too, so the name is looked up again.
            m_header.Close();
            if (!m_header.Read(header)) return;
        }
        if (m_header.Writer() != header.processId) m_header.WatchWriter(header.processId);
        // Only a live writer's mapping is kept; without one it is looked up at each signal.
        if (m_header.Writer() == 0) m_header.Close();
    }
    // Runs outside the header lock, so a caller of HeaderWriter does not wait while a frame is
    // delivered.
    OnFrameHeader(header);
}

void CVirtualCamFilter::ForgetEndedWriter() {
    {
        std::lock_guard guard(m_headerLock);
        // An idle writer that still runs keeps its mapping; only an ended one is forgotten.
        if (!m_header.IsOpen() || m_header.WriterAlive()) return;
        m_header.Close();
    }
    // Drops the cached process too, so the next frame has to pass the full check in WriterProcess.
    // The two locks are taken one after the other here, not nested.
    std::lock_guard guard(m_writerLock);
    m_writerProcess.reset();
    m_writerId = 0;
}

DWORD CVirtualCamFilter::HeaderWriter() {
    std::lock_guard guard(m_headerLock);
    return m_header.Writer();
}

std::shared_ptr<void> CVirtualCamFilter::WriterProcess(DWORD processId) {
    if (processId == 0) return nullptr;
    std::lock_guard guard(m_writerLock);
    // A process handle becomes signalled when the process ends, so a timeout at zero wait means it
    // still runs and the cached handle can be used.
    if (m_writerProcess && m_writerId == processId && WaitForSingleObject(m_writerProcess.get(), 0) == WAIT_TIMEOUT)
        return m_writerProcess;
    m_writerProcess.reset();
    m_writerId = 0;
    // A process id in a message proves nothing by itself: the process must have the camera's
    // mapping open before its memory is read.
    if (!platform::ProcessMapsNamedMapping(processId, kCamMappingName)) return nullptr;
    // ReadProcessMemory needs the read right, and the liveness test above needs SYNCHRONIZE.
    m_writerProcess = SharedHandle(OpenProcess(PROCESS_VM_READ | SYNCHRONIZE, FALSE, processId));
    if (m_writerProcess) m_writerId = processId;
    // The caller's copy keeps the handle open even if the worker drops the cached one during a
    // read.
    return m_writerProcess;
}

bool CVirtualCamFilter::PassTimeGate(REFERENCE_TIME t, REFERENCE_TIME duration, REFERENCE_TIME& next,
                                     REFERENCE_TIME early) {
    // Also keeps the division below from dividing by zero.
    if (duration <= 0) return false;
    // Times come from the writer: far-off ones must not overflow the sums.
    if (t < next) {  // a little early: it takes the next slot
        // Say next is 200 and early is 50: a frame at 170 is 30 ahead of its slot and passes, one
        // at 120 is 80 ahead and is dropped. next does not move here.
        REFERENCE_TIME gap = 0;
        return !__builtin_sub_overflow(next, t, &gap) && gap < early;
    }
    REFERENCE_TIME ahead = 0;
    if (__builtin_sub_overflow(t, next, &ahead)) return false;
    // Skips whole slots that went by without a frame and keeps the rhythm: with next 200 and
    // duration 100, a frame at 350 moves next to 300. FillBuffer then adds the slot just used.
    next += ahead / duration * duration;  // at most t
    return true;
}

// The caller holds m_frameLock. The writer's time is made relative to the start of the run, and
// m_nextSampleTime is moved up to the slot the frame takes.
bool CVirtualCamFilter::TakeSlot(REFERENCE_TIME time) {
    REFERENCE_TIME t = 0;
    if (__builtin_sub_overflow(time, m_streamStart, &t)) return false;
    // At the writer's own rate every frame goes out: one that comes a little early (the
    // writer's clock is not ours) takes the next slot instead of being dropped.
    const REFERENCE_TIME early = m_followingSource ? m_frameDuration / 2 : 0;
    // For a duration of 400000 the allowance is 200000, or 20 ms. At a rate the reader asked for
    // it is 0, so early frames are dropped to thin out a faster writer.
    return PassTimeGate(t, m_frameDuration, m_nextSampleTime, early);
}

void CVirtualCamFilter::OnFrameHeader(const CamFrameHeader& header) {
    if (!CCamHeaderReader::IsPublished(header)) return;
    // A header without a size leaves the current one in force, and its frame is still offered.
    if (header.width != 0 && header.height != 0) {
        if (!SetSourceSize(header.width, header.height)) return;
        // A writer that connects anew (a header without a frame) may run at another rate.
        if (header.frameAddress == 0) FollowSourceRate();
    }
    // Comes after the size update, because OfferFrame compares the frame length with the current
    // source size.
    OfferFrame(FrameRef{header.frameAddress, header.frameLength, header.processId, nullptr}, header.time);
}

void CVirtualCamFilter::OfferFrame(const FrameRef& frame, REFERENCE_TIME time) {
    // The length must match exactly; a frame made for an earlier size is dropped here.
    if (frame.processId == 0 || frame.address == 0 || frame.length != SourceFrameBytes()) return;
    if (!m_pin || !m_pin->IsConnected()) return;
    {
        CAutoLock lock(&m_frameLock);
        // An early exit that spares the process lookup while stopped. The lock is let go before
        // that lookup.
        if (!m_running) return;
    }
    // Only the registered writer's memory is read.
    if (!WriterProcess(frame.processId)) return;
    {
        CAutoLock lock(&m_frameLock);
        // The state may have changed during the lookup, so it is tested again. The slot comes
        // last, so a frame refused by an earlier check does not use one up.
        if (!m_running || !TakeSlot(time)) return;
    }
    DeliverFrame(frame);
}

void CVirtualCamFilter::DeliverFrame(const FrameRef& frame) {
    // Tested here as well because inline frames arrive without passing through OfferFrame.
    if (!m_pin || !m_pin->IsConnected()) return;
    {
        CAutoLock lock(&m_frameLock);
        if (!m_running) return;
    }
    IMediaSample* sample = nullptr;
    // This may wait for a free sample, so the frame lock is not held; otherwise Stop would have to
    // wait as well.
    if (FAILED(m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) return;
    {
        CAutoLock lock(&m_frameLock);
        // The run may have ended during that wait. Holding the lock through Deliver makes Stop
        // wait until the frame is through.
        if (m_running && FillBuffer(sample, frame) == S_OK) m_pin->Deliver(sample);
    }
    // The reference from GetDeliveryBuffer is given back whether or not the sample was delivered.
    sample->Release();
}

// The caller holds m_frameLock. A nonzero process id means the picture is read from that process;
// 0 means it lies in local memory. When a read from the process fails, the missing part is black
// and the result is still S_OK.
HRESULT CVirtualCamFilter::FillBuffer(IMediaSample* sample, const FrameRef& frame) {
    std::shared_ptr<void> process;
    if (frame.processId != 0) {
        process = WriterProcess(frame.processId);
        if (!process) return VFW_S_STATE_INTERMEDIATE;
    } else if (frame.local == nullptr) {
        return E_POINTER;
    }
    // The picture has the size of the connected type, which may differ from the source. The source
    // is then cropped or filled up with black, not scaled.
    const VIDEOINFOHEADER* info = VideoInfoOf(&m_pin->CurrentMediaType());
    BYTE* target = nullptr;
    if (info == nullptr || FAILED(sample->GetPointer(&target)) || target == nullptr) return E_UNEXPECTED;
    const LONG width = std::labs(info->bmiHeader.biWidth);
    const LONG height = std::labs(info->bmiHeader.biHeight);
    const bool bottomUp = info->bmiHeader.biHeight > 0;
    const LONG stride = StrideOf(width);
    // Never write past the sample.
    if (width > kMaxWidth || height > kMaxHeight || static_cast<long long>(stride) * height > sample->GetSize())
        return E_FAIL;

    // Starts at the slot TakeSlot settled on, and the end becomes the next slot: start 1000000
    // with duration 400000 gives 1400000 for both. Inline frames simply follow one another.
    REFERENCE_TIME start = m_nextSampleTime;
    REFERENCE_TIME end = start + m_frameDuration;
    m_nextSampleTime = end;
    sample->SetTime(&start, &end);
    // Uncompressed frames do not depend on earlier ones, so decoding can start at each of them.
    sample->SetSyncPoint(TRUE);
    sample->SetMediaTime(nullptr, nullptr);
    sample->SetMediaType(nullptr);

    const LONG sourceStride = StrideOf(m_sourceWidth);
    // The narrower row decides: a source 320 wide in a picture 640 wide copies 960 of 1920 bytes,
    // and the rest turns black.
    const LONG rowBytes = StrideOf(std::min(width, m_sourceWidth));
    LONG rows = std::min(height, m_sourceHeight);
    // Never read past the frame.
    rows = std::min<LONG>(rows, frame.length / sourceStride);
    // Strides are compared, not widths, because one block copy needs only the same distance
    // between rows.
    if (rows > 0 && sourceStride == stride) {
        // The same row layout: the rows come over in one read, into the rows they end up in
        // (a top-down picture's last rows, turned over here), and the rest is black.
        const size_t block = static_cast<size_t>(rows) * static_cast<size_t>(stride);
        // With a height of 480 and 360 rows, a top-down picture is read in from row 120 on. After
        // the flip, the source's bottom row is the last row and the upper 120 rows are black.
        BYTE* first =
            target + (bottomUp ? 0 : static_cast<size_t>(height - rows) * static_cast<size_t>(stride));
        bool copied = true;
        if (process) {
            SIZE_T read = 0;
            // A short read counts as failed; the block is then blacked out, so no half-read
            // picture is shown.
            copied = ReadProcessMemory(process.get(),
                                       reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(frame.address)),
                                       first, static_cast<SIZE_T>(block), &read) &&
                     read == static_cast<SIZE_T>(block);
        } else {
            std::memcpy(first, frame.local, block);
        }
        if (!copied) std::memset(first, 0, block);
        if (!bottomUp) FlipRows(first, rows, stride);
        std::memset(bottomUp ? target + block : target, 0,
                    static_cast<size_t>(height - rows) * static_cast<size_t>(stride));
    } else {
        for (LONG r = 0; r < height; ++r) {
            // Source and picture rows count from the bottom; a top-down picture is filled upside down.
            BYTE* row =
                target + static_cast<size_t>(bottomUp ? r : height - 1 - r) * static_cast<size_t>(stride);
            LONG copied = 0;
            if (r < rows) {
                // Widened to 64 bits before the sum, so adding the row offset cannot wrap at 32
                // bits.
                const uint64_t offset = uint64_t{frame.address} + static_cast<uint64_t>(r) * sourceStride;
                if (process) {
                    // Each row stands alone here: one that cannot be read turns black while the
                    // others are still copied.
                    SIZE_T read = 0;
                    if (ReadProcessMemory(process.get(),
                                          reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(offset)), row,
                                          static_cast<SIZE_T>(rowBytes), &read) &&
                        read == static_cast<SIZE_T>(rowBytes))
                        copied = rowBytes;
                } else {
                    std::memcpy(row, frame.local + static_cast<size_t>(r) * sourceStride,
                                static_cast<size_t>(rowBytes));
                    copied = rowBytes;
                }
            }
            // Clears whatever was not copied: the right-hand rest of a short row, or the whole row
            // when the read failed or the source has no such row.
            std::memset(row + copied, 0, static_cast<size_t>(stride - copied));
        }
    }
    process.reset();
    sample->SetActualDataLength(stride * height);
    // Drawn last, since the copy and the black fill would overwrite it.
    CCamLogo::Overlay(target, width, height, stride, bottomUp);
    return S_OK;
}

// ---- The hidden window

LRESULT CALLBACK CVirtualCamFilter::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // This message carries the pointer given to CreateWindowExW. Storing it now lets the messages
    // that follow reach the filter.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* filter = static_cast<CVirtualCamFilter*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, kFilterOffset, reinterpret_cast<LONG_PTR>(filter));
        if (filter != nullptr)
            SetWindowLongPtrW(hwnd, kEventOffset, reinterpret_cast<LONG_PTR>(filter->m_frameReady));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Null before WM_NCCREATE and after the destructor cut the link; default handling then takes
    // over.
    auto* filter = reinterpret_cast<CVirtualCamFilter*>(GetWindowLongPtrW(hwnd, kFilterOffset));
    if (filter != nullptr) return filter->OnWindowMessage(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CVirtualCamFilter::OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only a cast so far: the pointer is followed after the message is known to be WM_COPYDATA, as
    // lParam means something else in other messages.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (message != WM_COPYDATA || data == nullptr || data->lpData == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (data->dwData) {
    case CAMDATA_FRAME_SIZE: {
        // The record must have exactly the expected size, so the copy below neither reads too far
        // nor leaves fields unset.
        if (data->cbData != sizeof(CamFrameSizeRecord)) return 0;
        CamFrameSizeRecord size;
        std::memcpy(&size, data->lpData, sizeof size);
        // Tells the sender whether the size was accepted.
        return SetSourceSize(size.width, size.height) ? 1 : 0;
    }
    case CAMDATA_FRAME_REF: {
        if (data->cbData != sizeof(CamFrameRefRecord)) return 0;
        CamFrameRefRecord record;
        std::memcpy(&record, data->lpData, sizeof record);
        // The same checks and time gate apply as for a frame announced through the shared header.
        OfferFrame(FrameRef{record.frameAddress, record.frameLength, record.processId, nullptr}, record.time);
        return 0;
    }
    case CAMDATA_FRAME_INLINE: {
        const LONG needed = SourceFrameBytes();
        // The message has no size of its own, so the size must have been set before. Extra bytes
        // are ignored. The data is valid only during this message, which is enough because
        // DeliverFrame copies it before returning.
        if (data->cbData >= static_cast<DWORD>(needed))
            DeliverFrame(FrameRef{0, needed, 0, static_cast<const BYTE*>(data->lpData)});
        // Says that the message was handled, not that a frame went out: one that is too short gets
        // the same answer.
        return 1;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
