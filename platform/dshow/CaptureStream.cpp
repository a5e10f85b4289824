/*
 * Provides a source pin that offers RGB24 video within a list of capabilities and remembers the
 * chosen format. SetFormat picks a format before connecting; negotiation offers it first, then
 * each capability's default, and a completed connection writes its type back. Buffers are sized
 * from the connection's type, and FrameTime and WaitForStreamTime serve to pace the frames. The
 * format has its own lock, which SetFormat takes after the pin's lock, so code needing both must
 * keep that order.
 */
#include "platform/dshow/CaptureStream.h"

#include <cstdlib>
#include <cstring>

#include "platform/dshow/PinCategory.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/NotImplemented.h"

// Both frame times must be above zero, because the bit rates are divided by them. The default type
// uses the shortest frame time, so it asks for the highest rate.
CaptureCapability MakeRgb24Capability(SIZE minSize, SIZE maxSize, int granularity, REFERENCE_TIME minFrameTime,
                                      REFERENCE_TIME maxFrameTime, SIZE defaultSize) {
    CaptureCapability capability{MakeRgb24Type(defaultSize.cx, defaultSize.cy, minFrameTime), {}};
    VIDEO_STREAM_CONFIG_CAPS& caps = capability.caps;
    caps.guid = FORMAT_VideoInfo;
    caps.InputSize = maxSize;
    caps.MinCroppingSize = minSize;
    caps.MaxCroppingSize = maxSize;
    caps.CropGranularityX = caps.CropGranularityY = granularity;
    caps.CropAlignX = caps.CropAlignY = 1;
    caps.MinOutputSize = minSize;
    caps.MaxOutputSize = maxSize;
    caps.OutputGranularityX = caps.OutputGranularityY = granularity;
    caps.MinFrameInterval = minFrameTime;
    caps.MaxFrameInterval = maxFrameTime;
    // The lowest rate pairs the smallest image with the longest frame time, and the highest rate
    // the reverse.
    caps.MinBitsPerSecond = static_cast<LONG>(static_cast<double>(minSize.cx) * minSize.cy * 24.0 * UNITS /
                                              static_cast<double>(maxFrameTime));
    double maxBits = static_cast<double>(maxSize.cx) * maxSize.cy * 24.0 * UNITS / static_cast<double>(minFrameTime);
    // Large formats exceed a LONG: 1920 by 1080 at 24 bits and 60 frames a second is about 2.99
    // billion bits, so the value is capped. The calculation in double avoids overflow before the
    // test.
    caps.MaxBitsPerSecond = maxBits > 2147483647.0 ? 2147483647 : static_cast<LONG>(maxBits);
    return capability;
}

// The initial format is stored without a check against the capabilities, so the caller must pass
// one that fits.
CCaptureStream::CCaptureStream(const wchar_t* objectName, HRESULT* hr, CSource* filter, const wchar_t* pinName,
                               std::vector<CaptureCapability> capabilities, const CMediaType& initial)
    : CSourceStream(objectName, hr, filter, pinName), m_capabilities(std::move(capabilities)), m_format(initial) {}

HRESULT CCaptureStream::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (IsEqualIID(riid, IID_IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    return CSourceStream::NonDelegatingQueryInterface(riid, object);
}

// Returns the index of the first capability that fits the type, or -1 when none does or the type
// carries no video format block.
int CCaptureStream::FindCapability(const CMediaType* mediaType, bool checkFrameTime) {
    const VIDEOINFOHEADER* info = VideoInfoOf(mediaType);
    if (info == nullptr || !IsEqualGUID(mediaType->majortype, MEDIATYPE_Video)) return -1;
    LONG width = info->bmiHeader.biWidth;
    // A negative height marks a top-down image, so only its magnitude is compared with the limits.
    LONG height = std::abs(info->bmiHeader.biHeight);
    for (size_t i = 0; i < m_capabilities.size(); ++i) {
        const auto& capability = m_capabilities[i];
        const auto& caps = capability.caps;
        if (!IsEqualGUID(capability.mediaType.subtype, mediaType->subtype)) continue;
        if (info->bmiHeader.biBitCount != 24) continue;
        if (width < caps.MinOutputSize.cx || width > caps.MaxOutputSize.cx) continue;
        if (height < caps.MinOutputSize.cy || height > caps.MaxOutputSize.cy) continue;
        // A step below 1 is treated as 1, which accepts every size in range and keeps the
        // remainder below from dividing by zero.
        int gx = caps.OutputGranularityX < 1 ? 1 : caps.OutputGranularityX;
        int gy = caps.OutputGranularityY < 1 ? 1 : caps.OutputGranularityY;
        // Sizes are the minimum plus whole steps, or the maximum itself.
        if ((width - caps.MinOutputSize.cx) % gx != 0 && width != caps.MaxOutputSize.cx) continue;
        // With a minimum of 120, a step of 16 and a maximum of 490, a height of 136 passes, 130
        // fails with a remainder of 10, and 490 passes only because it is the maximum.
        if ((height - caps.MinOutputSize.cy) % gy != 0 && height != caps.MaxOutputSize.cy) continue;
        if (checkFrameTime &&
            (info->AvgTimePerFrame < caps.MinFrameInterval || info->AvgTimePerFrame > caps.MaxFrameInterval))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

// Accepts only a type that fits a capability, frame time included, and stores a rebuilt copy
// instead of the caller's block.
HRESULT CCaptureStream::SetFormat(AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    CMediaType requested(*mediaType);
    if (FindCapability(&requested, true) < 0) return VFW_E_INVALIDMEDIATYPE;
    const VIDEOINFOHEADER* wanted = VideoInfoOf(&requested);
    // Normalise the block: the image size follows from the size.
    CMediaType normalised = MakeRgb24Type(wanted->bmiHeader.biWidth, wanted->bmiHeader.biHeight, wanted->AvgTimePerFrame);
    std::lock_guard guard(m_formatLock);
    // On a connected pin the filter must be stopped and the size must stay the same. Heights are
    // compared with their sign, so going from 480 to -480 counts as a different size. The
    // connection's type and the stored format are then updated together.
    if (IsConnected()) {
        const VIDEOINFOHEADER* current = VideoInfoOf(&m_mt);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        if (current == nullptr || current->bmiHeader.biWidth != wanted->bmiHeader.biWidth ||
            current->bmiHeader.biHeight != wanted->bmiHeader.biHeight)
            return VFW_E_WRONG_STATE;  // a different size needs a new connection
        m_mt = normalised;
    }
    m_format = normalised;
    return S_OK;
}

HRESULT CCaptureStream::GetFormat(AM_MEDIA_TYPE** mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    std::lock_guard guard(m_formatLock);
    *mediaType = CreateMediaType(&m_format);
    return *mediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCaptureStream::GetNumberOfCapabilities(int* count, int* size) {
    if (count == nullptr || size == nullptr) return E_POINTER;
    *count = static_cast<int>(m_capabilities.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

// The caps buffer must hold the size reported by GetNumberOfCapabilities. An index past the end
// gives S_FALSE, which ends an enumeration without being an error, while a negative one is
// refused.
HRESULT CCaptureStream::GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) {
    if (mediaType == nullptr || caps == nullptr) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    if (index >= static_cast<int>(m_capabilities.size())) return S_FALSE;
    *mediaType = CreateMediaType(&m_capabilities[static_cast<size_t>(index)].mediaType);
    if (*mediaType == nullptr) return E_OUTOFMEMORY;
    std::memcpy(caps, &m_capabilities[static_cast<size_t>(index)].caps, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT CCaptureStream::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return NOT_IMPLEMENTED(); }

HRESULT CCaptureStream::Get(REFGUID propSet, DWORD id, LPVOID, DWORD, LPVOID propertyData, DWORD dataLength,
                            DWORD* returned) {
    // The category passed is fixed, so a graph builder asking for a preview pin finds none here
    // and falls back to this pin as a capture pin.
    return platform::GetPinCategory(PIN_CATEGORY_CAPTURE, propSet, id, propertyData, dataLength, returned);
}

HRESULT CCaptureStream::QuerySupported(REFGUID propSet, DWORD id, DWORD* support) {
    return platform::QueryPinCategorySupport(propSet, id, support);
}

HRESULT CCaptureStream::CheckMediaType(const CMediaType* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    // The frame time is left out of the check, so a connection may use an interval that SetFormat
    // would refuse.
    return FindCapability(mediaType, false) >= 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCaptureStream::GetMediaType(int position, CMediaType* mediaType) {
    if (position < 0) return E_INVALIDARG;
    if (mediaType == nullptr) return E_POINTER;
    std::lock_guard guard(m_formatLock);
    // Position 0 is the current format and the capabilities follow, shifted by one. With two
    // capabilities, positions 0 to 2 give types and 3 ends the list.
    if (position == 0) {
        *mediaType = m_format;
        return S_OK;
    }
    if (position > static_cast<int>(m_capabilities.size())) return VFW_S_NO_MORE_ITEMS;
    *mediaType = m_capabilities[static_cast<size_t>(position - 1)].mediaType;
    return S_OK;
}

HRESULT CCaptureStream::CompleteConnect(IPin* receivePin) {
    // The base class completes the connection first; if it fails, the stored format stays as it
    // was.
    HRESULT hr = CSourceStream::CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) {
        std::lock_guard guard(m_formatLock);
        m_format = m_mt;  // the connection's type is the format from now on
    }
    return hr;
}

HRESULT CCaptureStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    const VIDEOINFOHEADER* info = VideoInfoOf(&m_mt);
    if (info == nullptr) return E_UNEXPECTED;
    // Raises the request to at least three buffers, each large enough for a whole image, and keeps
    // larger values already asked for. A 640 by 480 image at 24 bits needs 921600 bytes.
    request->cBuffers = request->cBuffers < 3 ? 3 : request->cBuffers;
    long size = static_cast<long>(DIBSIZE(info->bmiHeader));
    if (request->cbBuffer < size) request->cbBuffer = size;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties can succeed and still grant less than requested, so the actual size is
    // checked; the buffer count is not.
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}

// Returns a copy made under the lock, so the caller can go on using it while SetFormat changes the
// format.
CMediaType CCaptureStream::CurrentFormat() {
    std::lock_guard guard(m_formatLock);
    return m_format;
}

REFERENCE_TIME CCaptureStream::FrameTime() {
    std::lock_guard guard(m_formatLock);
    const VIDEOINFOHEADER* info = VideoInfoOf(&m_format);
    // Falls back to about 30 frames a second when the format has no positive frame time, so the
    // result is always above zero.
    return info != nullptr && info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : 333333;
}

// Blocks until the stream time reaches `time`, and returns false only when a stop is requested.
// While the filter is not running it polls, since stream time matters only in the running state.
bool CCaptureStream::WaitForStreamTime(REFERENCE_TIME time) {
    for (;;) {
        if (StopRequested()) return false;
        if (m_pFilter->State() == State_Running) {
            REFERENCE_TIME now = 0;
            if (FAILED(m_pFilter->StreamTime(now))) return true;  // no clock: as fast as asked
            REFERENCE_TIME left = time - now;
            if (left <= 0) return true;
            // Sleeps are capped at 10 milliseconds so that a stop or a state change is noticed
            // soon. Rounding up keeps a small remainder from becoming Sleep(0), which would spin.
            Sleep(static_cast<DWORD>(left > 10 * MILLISECONDS ? 10 : (left + MILLISECONDS - 1) / MILLISECONDS));
        } else {
            Sleep(5);
        }
    }
}
