// CjvxDestInputPin: takes RGB24 video and publishes each frame to the virtual camera
// readers through the shared header "JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP".
//
// The frame bytes themselves lie in this process's frame arena (the only memory another
// process may read): the pin offers the upstream filter an allocator whose buffers lie
// there (CArenaAllocator), and a sample whose buffer is not in the arena all the same is
// copied into a block of it. The header carries the frame's offset in the arena.
//
// Each reader owns a hidden window "JOVIXCAM_CLASS"/"JOVIXCAM_WINDOW" whose extra bytes
// hold, at offset 12, a manual-reset event. The pin sets every reader's event and waits
// until the readers have reset them (taken the frame), so the frame stays untouched while
// they copy it. The wait is bounded: a reader that died or hangs is dropped after
// ReaderWaitLimit milliseconds and the stream goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "jovixserv/engine/records/CamFrameHeader.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/ReferenceClock.h"
#include "platform/kernel/Handle.h"

#include <memory>

class CjvxDest;

// A kernel handle closed when it goes.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

class CjvxDestInputPin : public CRenderedInputPin {
public:
    static constexpr DWORD kDefaultReaderWaitMs = 100;
    static constexpr int kReaderEventOffset = 12;

    CjvxDestInputPin(CjvxDest* filter, CCritSec* filterLock, CCritSec* receiveLock, HRESULT* hr);
    ~CjvxDestInputPin() override;

    HRESULT CheckMediaType(const CMediaType* mediaType) override;
    // An allocator whose buffers lie in the frame arena.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    HRESULT Run(REFERENCE_TIME start) override;

    // The events of every reader window, opened in this process.
    void CollectReaderEvents(std::vector<OwnedHandle>& events);
    // The events of every reader window, opened once per reader and kept while its window
    // lasts; the handles stay owned by the pin. The windows are looked up again only when
    // the window directory has changed, a reader kept the last frame up to the wait limit,
    // or a second has passed (a reader whose process died goes without a change).
    void CurrentReaderEvents(std::vector<HANDLE>& events);
    // Sets every reader's event and waits until all have been reset, at most the wait limit.
    HRESULT SignalReadersAndWait();

    // From any thread; a frame already waiting keeps the limit it started with.
    void SetReaderWaitLimit(DWORD milliseconds) { m_readerWaitMs.store(milliseconds); }
    DWORD ReaderWaitLimit() const { return m_readerWaitMs.load(); }
    // Frames whose wait for the readers ran into the limit (for tests: they check whether
    // a frame waited out the limit instead of timing it).
    unsigned ReaderWaitsCut() const { return m_readerWaitsCut.load(); }
    // The header as the readers see it (for the owner and tests).
    const CamFrameHeader* Header() const { return m_header; }

private:
    // A block of the frame arena that this pin copies frames into.
    struct ArenaBlockDeleter {
        void operator()(void* block) const;
    };
    // The arena offset of the frame's bytes: the sample's own when its buffer lies in the
    // arena, else a copy's; 0 when no arena memory is left.
    uint32_t PublishFrameBytes(const BYTE* data, long length);

    // A reader as its window announces it: the window, its process and its event's handle
    // value in that process.
    struct ReaderKey {
        HWND window;
        DWORD processId;
        HANDLE event;
        auto operator<=>(const ReaderKey&) const = default;
    };
    // Every reader window with its process and event, in one walk of the window directory.
    static std::vector<ReaderKey> FindReaders();
    // Opens a reader's event in this process; null when it cannot.
    static OwnedHandle OpenReaderEvent(const ReaderKey& key);

    // Set by the constructor, constant after.
    CjvxDest* m_owner;
    CCritSec* m_receiveLock;
    REFERENCE_TIME m_timeBase = 0;  // guarded by m_receiveLock
    CComPtr<CBaseReferenceClock> m_clock;
    OwnedHandle m_mapping;
    // Mapped by the constructor. Written while connecting (no stream runs then) and under
    // m_receiveLock; the readers in other processes copy it when their event is set.
    CamFrameHeader* m_header = nullptr;
    // Atomic: set from any thread while frames wait under m_readersLock, which is held through
    // the whole wait and so cannot guard a setter.
    std::atomic<DWORD> m_readerWaitMs{kDefaultReaderWaitMs};
    std::atomic<unsigned> m_readerWaitsCut{0};    // atomic
    std::unique_ptr<void, ArenaBlockDeleter> m_copy;  // guarded by m_receiveLock
    size_t m_copySize = 0;                            // guarded by m_receiveLock
    // Every field from here on is guarded by m_readersLock.
    std::mutex m_readersLock;                    // held while the events are set and waited for
    std::map<ReaderKey, OwnedHandle> m_readers;  // the readers' events
    bool m_readersKnown = false;                 // m_readers was looked up since the last reason to
    uint64_t m_readersGeneration = 0;            // the window directory's count when it was
    std::chrono::steady_clock::time_point m_readersFound;
};

// The hand-over filter for the capture graph, with one reference; null when it could not be made.
IBaseFilter* CreateDestFilter();
