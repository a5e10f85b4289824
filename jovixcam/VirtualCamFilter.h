// CVirtualCamFilter: the virtual camera "Dezodu", a live source filter that delivers the
// frames the main program publishes (the frame hand-over header and its frame arena).
//
// Each instance owns a hidden window "JOVIXCAM_CLASS"/"JOVIXCAM_WINDOW" whose extra bytes
// hold at offset 12 the handle of its frame-ready event (a manual-reset event with a name
// of its own, so that the writer's process can open it again). The worker thread waits for
// the event, reads the header, copies the frame into a sample, stamps it on the filter's own
// timeline and resets the event, which tells the writer that this reader has the frame.
//
// The header and the WM_COPYDATA records come from other processes and are checked before
// anything is read: a size of at most 1920 x 1080, a frame length of exactly stride x
// height, and a writer process that really holds the hand-over mapping.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "jovixcam/CamHeaderReader.h"
#include "jovixcam/ModuleLock.h"
#include "jovixcam/VirtualCamControl.h"
#include "jovixserv/engine/records/CamFrameHeader.h"
#include "platform/dshow/AMThread.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/MediaType.h"
#include "platform/registry/Registry.h"
#include "platform/user/Window.h"

class CVirtualCamPin;

class CVirtualCamFilter : public CBaseFilter,
                          public CAMThread,
                          public IAMStreamConfig,
                          public IVirtualCamControl,
                          public ISpecifyPropertyPages {
public:
    static constexpr REFERENCE_TIME kDefaultFrameDuration = 400000;
    static constexpr REFERENCE_TIME kMinStoredFrameDuration = 40000;
    static constexpr REFERENCE_TIME kMinFrameInterval = 39215;
    static constexpr REFERENCE_TIME kMaxFrameInterval = 10000000;
    static constexpr LONG kMaxWidth = 1920;
    static constexpr LONG kMaxHeight = 1080;
    static constexpr int kWindowExtraBytes = 128;
    static constexpr int kEventOffset = 12;
    static constexpr int kFilterOffset = 24;  // past the event handle's 8 bytes

    // What one delivery needs: the frame in the writer's arena (processId not 0) or in
    // this process's memory (processId 0, `local`).
    struct FrameRef {
        std::uint32_t address = 0;
        std::int32_t length = 0;
        DWORD processId = 0;
        const BYTE* local = nullptr;
    };

    // The class factory's creation function.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

    CVirtualCamFilter(IUnknown* outer, HRESULT* hr);
    ~CVirtualCamFilter() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IBaseFilter
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    // Registers the graph it joins in the running object table (the earlier one is revoked).
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** mediaType) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) override;

    // IVirtualCamControl
    HRESULT STDMETHODCALLTYPE OpenDeviceDialog(DWORD dialog) override;
    HRESULT STDMETHODCALLTYPE GetDeviceDialogs(DWORD* mask) override;

    // ISpecifyPropertyPages
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

    // The header as the writer published it; a forged or inconsistent one is ignored.
    void OnFrameHeader(const CamFrameHeader& header);
    // Reads the shared header once (the worker does this when its event is set). The header
    // stays mapped while the same writer process publishes; another writer, or one that
    // ended, makes the next read map it afresh.
    void ReadSharedHeader();
    // Lets go of the header and the writer's process when the writer has ended, so the
    // filter is as it is when no writer runs (the worker looks at least every 100 ms).
    void ForgetEndedWriter();
    // The writer process whose header is kept mapped; 0 when none is.
    DWORD HeaderWriter();
    // The hidden window's message handling.
    LRESULT OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The time gate: whether a frame at stream time `t` may go out, moving `next` to the
    // start of the slot that holds `t`. `next` stays on the grid of whole durations.
    // `early`: how much before `next` a frame may come and still take the slot at `next`.
    static bool PassTimeGate(REFERENCE_TIME t, REFERENCE_TIME duration, REFERENCE_TIME& next,
                             REFERENCE_TIME early = 0);

    // The current media type 0 (the source size, bottom-up RGB24).
    void MakeMediaType(CMediaType* mediaType);
    SIZE SourceSize();
    REFERENCE_TIME FrameDuration();
    // The writer's frame duration as it said it at its connection ("source sample" of the
    // settings key); 0 when it said none.
    static REFERENCE_TIME SourceFrameDuration();
    // The start time given to the last Run.
    REFERENCE_TIME StreamStart();
    HWND Window() const { return m_window; }
    CCritSec* StateLock() { return &m_stateLock; }
    CVirtualCamPin* Pin() const { return m_pin.get(); }

protected:
    DWORD ThreadProc() override;

private:
    enum Request : DWORD { kExit = 1 };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // A frame in the writer's arena, checked (its length, the pin, the running state, the
    // writer) and taken through the time gate before it goes out.
    void OfferFrame(const FrameRef& frame, REFERENCE_TIME time);
    void DeliverFrame(const FrameRef& frame);
    HRESULT FillBuffer(IMediaSample* sample, const FrameRef& frame);
    // Stride x height of the current source size.
    LONG SourceFrameBytes();
    bool SetSourceSize(LONG width, LONG height);
    // Takes the writer's rate unless a reader asked for one.
    void FollowSourceRate();
    // The time gate of a published frame under the frame lock; false: dropped.
    bool TakeSlot(REFERENCE_TIME time);
    // The writer's process, opened for reading, when `processId` names the live process
    // that holds the hand-over mapping; null otherwise. The handle is kept while that
    // process lives, so the check and the opening are not repeated for every frame.
    std::shared_ptr<void> WriterProcess(DWORD processId);
    HWND OwnerWindow() const;

    CModuleLock m_moduleLock;
    CCritSec m_stateLock;  // the filter's state (the base filter's lock)
    CCritSec m_frameLock;
    std::unique_ptr<CVirtualCamPin> m_pin;  // made by the constructor, dropped by the destructor
    // Guarded by m_frameLock (the constructor sets them before the worker starts).
    REFERENCE_TIME m_streamStart = 0;
    REFERENCE_TIME m_frameDuration = kDefaultFrameDuration;
    REFERENCE_TIME m_nextSampleTime = 0;
    bool m_askedForRate = false;     // SetFormat gave a rate: the writer's is no longer followed
    bool m_followingSource = false;  // the duration is the writer's own
    bool m_running = false;
    LONG m_sourceWidth = 320;
    LONG m_sourceHeight = 240;
    // Made by the constructor before the worker starts, closed by the destructor.
    HWND m_window = nullptr;
    HKEY m_settings = nullptr;
    HANDLE m_frameReady = nullptr;  // closed after the worker has ended
    std::wstring m_frameReadyName;
    std::mutex m_writerLock;
    DWORD m_writerId = 0;                    // guarded by m_writerLock
    std::shared_ptr<void> m_writerProcess;   // guarded by m_writerLock
    std::mutex m_headerLock;  // guards m_header
    // The kept header and the process that wrote it; mapped only while that writer lives.
    CCamHeaderReader m_header;
    std::atomic<DWORD> m_rotCookie{0};  // atomic: the joined graph's registration, 0 when none
};
