/*
 * Hands RGB24 frames to readers in other processes. Connecting records the frame size in the
 * registry and the shared header; Receive then makes sure each frame lies in the arena, fills in
 * the header and calls SignalReadersAndWait, which holds the stream until the readers have reset
 * their events or the limit passes. The header has to be filled before the events are set, because
 * they tell the readers to look at it. Receive takes m_receiveLock first and m_readersLock inside
 * it.
 */
#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"

#include <cstdlib>
#include <cstring>

#include "jovixserv/filters/jvxDest/ArenaAllocator.h"
#include "jovixserv/filters/jvxDest/JvxDest.h"
#include "platform/dshow/CreateObject.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/FrameArena.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SharedEvent.h"
#include "platform/kernel/Thread.h"
#include "platform/registry/Registry.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/Window.h"

namespace {
constexpr wchar_t kMappingName[] = L"JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP";
constexpr wchar_t kReaderClass[] = L"JOVIXCAM_CLASS";
constexpr wchar_t kReaderTitle[] = L"JOVIXCAM_WINDOW";
constexpr wchar_t kSizeKey[] = L"Software\\DovivCam";

// The size, and the frame duration when the upstream type gives one ("source sample",
// 100-ns units): a reader that asks for no rate of its own delivers at the writer's.
void WriteFrameSize(DWORD width, DWORD height, LONGLONG frameDuration) {
    // If the key cannot be opened, nothing is written and the connection still succeeds.
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kSizeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    RegSetValueEx(key, L"width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&width), sizeof(width));
    RegSetValueEx(key, L"height", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&height), sizeof(height));
    // Without a duration the value is deleted, or readers would go on using the rate of an earlier
    // connection.
    if (frameDuration > 0)
        RegSetValueEx(key, L"source sample", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&frameDuration),
                      sizeof(frameDuration));
    else
        RegDeleteValue(key, L"source sample");
    RegCloseKey(key);
}
}  // namespace

void CjvxDestInputPin::ArenaBlockDeleter::operator()(void* block) const { platform::FrameArena::Own().Free(block); }

// The body writes hr only on failure, so the caller must set it to success beforehand, as CjvxDest
// does.
CjvxDestInputPin::CjvxDestInputPin(CjvxDest* filter, CCritSec* filterLock, CCritSec* receiveLock, HRESULT* hr)
    : CRenderedInputPin(L"jvxDest input", filter, filterLock, hr, L"Input"), m_owner(filter),
      m_receiveLock(receiveLock) {
    HRESULT clockResult = S_OK;
    m_clock = new (std::nothrow) CBaseReferenceClock(L"jvxDest clock", nullptr, &clockResult);
    if (!m_clock || FAILED(clockResult)) {
        m_clock.Release();
        if (hr != nullptr) *hr = E_OUTOFMEMORY;
        return;
    }
    m_mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CamFrameHeader),
                                       kMappingName));
    if (!m_mapping) {
        if (hr != nullptr) *hr = E_FAIL;
        return;
    }
    m_header = static_cast<CamFrameHeader*>(MapViewOfFile(m_mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0,
                                                          sizeof(CamFrameHeader)));
    if (m_header == nullptr && hr != nullptr) *hr = E_FAIL;
}

CjvxDestInputPin::~CjvxDestInputPin() {
    // Unmapped here because m_header is a plain pointer; m_mapping closes its own handle
    // afterwards.
    if (m_header != nullptr) UnmapViewOfFile(m_header);
}

HRESULT CjvxDestInputPin::CheckMediaType(const CMediaType* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    const VIDEOINFOHEADER* info = VideoInfoOf(mediaType);
    if (info == nullptr || !IsEqualGUID(mediaType->majortype, MEDIATYPE_Video) ||
        !IsEqualGUID(mediaType->subtype, MEDIASUBTYPE_RGB24) || info->bmiHeader.biBitCount != 24) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CjvxDestInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Made at the first request and kept, so later calls return the same allocator, each with a
    // reference of its own for the caller.
    if (!m_pAllocator) {
        const HRESULT hr = CreateObject(
            [](HRESULT* made) { return new (std::nothrow) CArenaAllocator(L"jvxDest arena allocator", nullptr, made); },
            IID_IMemAllocator, m_pAllocator);
        if (FAILED(hr)) return hr;
    }
    *allocator = m_pAllocator;
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT CjvxDestInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CRenderedInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    const VIDEOINFOHEADER* info = VideoInfoOf(&m_mt);
    if (info == nullptr) return hr;
    // A negative biHeight marks a top-down picture, so -240 is published as 240.
    LONG width = std::labs(info->bmiHeader.biWidth);
    LONG height = std::labs(info->bmiHeader.biHeight);
    // When either dimension is 0, both are taken from the source rectangle instead.
    if (width == 0 || height == 0) {
        width = std::labs(info->rcSource.right);
        height = std::labs(info->rcSource.bottom);
    }
    WriteFrameSize(static_cast<DWORD>(width), static_cast<DWORD>(height), info->AvgTimePerFrame);
    if (m_header != nullptr) {
        m_header->kind = CamFrameHeader::kKind;
        m_header->width = width;
        m_header->height = height;
        // Offset and length 0 mean that no frame is there yet: the readers signalled below see the
        // new size without an old frame's address.
        m_header->frameAddress = 0;
        m_header->frameLength = 0;
    }
    SignalReadersAndWait();
    return hr;
}

// The clock's current time replaces `start` as the base that Receive adds to sample times: with a
// base of 10,000,000, a sample at 333,333 is published as 10,333,333.
HRESULT CjvxDestInputPin::Run(REFERENCE_TIME start) {
    CAutoLock lock(m_receiveLock);
    m_timeBase = start;
    if (m_clock) m_timeBase = m_clock->GetPrivateTime();
    return CRenderedInputPin::Run(start);
}

HRESULT CjvxDestInputPin::EndOfStream() {
    // Waits for a Receive in progress, including its wait for the readers.
    CAutoLock lock(m_receiveLock);
    return CRenderedInputPin::EndOfStream();
}

uint32_t CjvxDestInputPin::PublishFrameBytes(const BYTE* data, long length) {
    platform::FrameArena& arena = platform::FrameArena::Own();
    const size_t size = static_cast<size_t>(length);
    uint32_t offset = arena.OffsetOf(data);
    // Offset 0 stands for outside the arena. Looking the offset up again with the full size must
    // lead back to the same address; otherwise the frame is copied.
    if (offset != 0 && arena.AddressOf(offset, size) == data) return offset;
    // The copy block is reused and only ever grows: after a 921,600-byte frame, one of 230,400
    // bytes fits without a new allocation. The old block is given back first, so the arena need
    // not hold both, and the size is 0 if the allocation then fails.
    if (!m_copy || m_copySize < size) {
        m_copy.reset();
        m_copySize = 0;
        m_copy.reset(arena.Allocate(size));
        if (!m_copy) return 0;
        m_copySize = size;
    }
    std::memcpy(m_copy.get(), data, size);
    return arena.OffsetOf(m_copy.get());
}

// Returns S_OK even for a frame it drops, so one unusable sample does not stop the stream. The
// lock is held until the readers are done, which keeps the next frame from overwriting m_copy
// while they read it.
HRESULT CjvxDestInputPin::Receive(IMediaSample* sample) {
    CAutoLock lock(m_receiveLock);
    if (sample == nullptr || m_header == nullptr) return S_OK;
    BYTE* data = nullptr;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (sample->GetPointer(&data) != S_OK) return S_OK;
    const long length = sample->GetActualDataLength();
    if (sample->GetTime(&start, &stop) != S_OK || stop < start || data == nullptr || length < 1) return S_OK;
    const uint32_t offset = PublishFrameBytes(data, length);
    if (offset == 0) return S_OK;  // no arena memory: the frame is not handed over
    m_header->kind = CamFrameHeader::kKind;
    m_header->time = start + m_timeBase;
    m_header->frameAddress = offset;
    m_header->frameLength = length;
    m_header->processId = GetCurrentProcessId();
    SignalReadersAndWait();
    return S_OK;
}

std::vector<CjvxDestInputPin::ReaderKey> CjvxDestInputPin::FindReaders() {
    // One walk of the window directory for all readers: finding them one after the other
    // would walk it once per reader.
    std::vector<ReaderKey> readers;
    for (const platform::WindowInfo& window : platform::FindTopLevelWindows(kReaderClass, kReaderTitle)) {
        ReaderKey key{window.hwnd, window.processId, nullptr};
        // With an 8-byte LONG_PTR the window needs at least 12 + 8 = 20 extra bytes; with fewer,
        // the event stays null. The value is copied with memcpy because offset 12 is not aligned
        // for 8 bytes.
        if (window.extra.size() >= kReaderEventOffset + sizeof(LONG_PTR)) {
            LONG_PTR value = 0;
            std::memcpy(&value, window.extra.data() + kReaderEventOffset, sizeof value);
            key.event = reinterpret_cast<HANDLE>(value);
        }
        readers.push_back(key);
    }
    return readers;
}

// The announced handle value means something only in the reader's process, so it is duplicated
// into this one. The process handle closes on return; the duplicate stays valid without it.
OwnedHandle CjvxDestInputPin::OpenReaderEvent(const ReaderKey& key) {
    OwnedHandle process(OpenProcess(PROCESS_DUP_HANDLE, FALSE, key.processId));
    if (!process) return nullptr;
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(process.get(), key.event, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return OwnedHandle(duplicate);
}

// Bypasses the kept events: every call opens new handles, which the caller owns.
void CjvxDestInputPin::CollectReaderEvents(std::vector<OwnedHandle>& events) {
    for (const ReaderKey& key : FindReaders())
        if (OwnedHandle event = OpenReaderEvent(key)) events.push_back(std::move(event));
}

void CjvxDestInputPin::CurrentReaderEvents(std::vector<HANDLE>& events) {
    // Opening a reader's event costs far more than finding its window, so each reader's
    // event is opened once and kept while the same window announces the same event in the
    // same process; readers whose windows are gone are let go.
    const uint64_t generation = platform::WindowDirectoryGeneration();
    const auto now = std::chrono::steady_clock::now();
    // The kept events serve again only if all of this holds. Generation 0 never counts as
    // unchanged, and with an unchanged generation a call after 0.9 s reuses them while one after
    // 1.1 s looks again.
    if (m_readersKnown && generation != 0 && generation == m_readersGeneration &&
        now - m_readersFound < std::chrono::seconds(1)) {
        for (const auto& [key, event] : m_readers) events.push_back(event.get());
        return;
    }
    m_readersKnown = true;
    m_readersGeneration = generation;  // taken before the walk: a change during it shows next time
    m_readersFound = now;
    std::map<ReaderKey, OwnedHandle> current;
    for (const ReaderKey& key : FindReaders()) {
        if (auto known = m_readers.find(key); known != m_readers.end()) {
            // Extracting moves the entry with its open handle into the new map, so a known
            // reader's event is not opened again.
            current.insert(m_readers.extract(known));
            continue;
        }
        // A reader whose event cannot be opened is not kept, so the next walk tries it again.
        if (OwnedHandle event = OpenReaderEvent(key)) current.emplace(key, std::move(event));
    }
    // Closes the handles still left in the old map, those of readers that were not found again.
    m_readers = std::move(current);
    for (const auto& [key, event] : m_readers) events.push_back(event.get());
}

HRESULT CjvxDestInputPin::SignalReadersAndWait() {
    // Held through the wait because `raw` only borrows handles that m_readers owns; another call
    // could otherwise close them meanwhile.
    std::lock_guard guard(m_readersLock);
    std::vector<HANDLE> raw;
    CurrentReaderEvents(raw);
    if (raw.empty()) return S_OK;
    for (HANDLE event : raw) SetEvent(event);
    // Woken as soon as the last reader has reset its event; a reader that has not done so
    // within the limit is dropped for this frame.
    if (platform::WaitForEventsReset(raw, m_readerWaitMs.load()) == WAIT_TIMEOUT) {
        // The limit is not an error for the stream: the cut wait is counted and S_OK returned all
        // the same.
        m_readerWaitsCut.fetch_add(1);
        m_readersKnown = false;  // the slow reader may have ended: look again
    }
    return S_OK;
}

IBaseFilter* CreateDestFilter() {
    IBaseFilter* result = nullptr;
    if (FAILED(CreateObject([](HRESULT* hr) { return new (std::nothrow) CjvxDest(nullptr, hr); }, IID_IBaseFilter,
                            reinterpret_cast<void**>(&result))))
        return nullptr;
    return result;
}
