// CCaptureStream: the capture pin of a camera source. It offers the camera's formats
// through IAMStreamConfig (a table of capabilities, each a media type with its
// VIDEO_STREAM_CONFIG_CAPS), reports PIN_CATEGORY_CAPTURE through IKsPropertySet, and
// proposes the current format first when connecting. Frames are RGB24, bottom-up.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/SourceStream.h"

struct CaptureCapability {
    CMediaType mediaType;  // a FORMAT_VideoInfo type at the capability's default size
    VIDEO_STREAM_CONFIG_CAPS caps;
};

// A capability of one size (or a range of sizes with a granularity) and frame times.
CaptureCapability MakeRgb24Capability(SIZE minSize, SIZE maxSize, int granularity, REFERENCE_TIME minFrameTime,
                                      REFERENCE_TIME maxFrameTime, SIZE defaultSize);

class CCaptureStream : public CSourceStream, public IAMStreamConfig, public IKsPropertySet {
public:
    CCaptureStream(const wchar_t* objectName, HRESULT* hr, CSource* filter, const wchar_t* pinName,
                   std::vector<CaptureCapability> capabilities, const CMediaType& initial);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return CBasePin::QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return CBasePin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CBasePin::Release(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IAMStreamConfig. SetFormat takes a type that fits a capability (subtype, size within
    // its range on its granularity, frame time within its interval); while connected only
    // the frame time may change.
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** mediaType) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) override;

    // IKsPropertySet: the pin category only.
    HRESULT STDMETHODCALLTYPE Set(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID propertyData, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID propertyData, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propSet, DWORD id, DWORD* support) override;

    HRESULT CheckMediaType(const CMediaType* mediaType) override;
    HRESULT GetMediaType(int position, CMediaType* mediaType) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // The format in use (the connection's type once connected).
    CMediaType CurrentFormat();
    REFERENCE_TIME FrameTime();

protected:
    // Index of the capability that `mediaType` fits, or -1.
    int FindCapability(const CMediaType* mediaType, bool checkFrameTime);
    // Waits until the filter runs and its stream time reaches `time`; false when asked to stop.
    bool WaitForStreamTime(REFERENCE_TIME time);

    std::vector<CaptureCapability> m_capabilities;
    // The worker reads the format while the filter's state lock may be held by a thread
    // that waits for the worker, so the format has a lock of its own.
    std::mutex m_formatLock;
    CMediaType m_format;  // guarded by m_formatLock
};
