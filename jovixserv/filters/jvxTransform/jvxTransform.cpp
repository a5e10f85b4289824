/*
 * Passes RGB24 video frames from the input pin to the output pin, tracking a face in each and
 * letting an optional link draw into the copy. Transform works out the frame's geometry from the
 * input pin's media type, hands both buffers to ProcessFrame, then copies the sample's times and
 * flags. Run must come first for tracking, since it creates the tracker and initialises the
 * engine; Stop undoes this so that the next Run sets up afresh. ProcessFrame and IsFaceFound share
 * the face flag under m_lock.
 */
#include "jovixserv/filters/jvxTransform/jvxTransform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "platform/dshow/MediaType.h"

namespace {

// Atomic, so the link may be set on one thread while a filter is created on another. A filter
// copies the pointer once, at construction, so the link must outlive each filter that received it.
std::atomic<CDidiCommunication*> g_link{nullptr};

struct MediaTypeDeleter {
    void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
};

// The subtype alone does not decide: a block that says RGB24 but has biBitCount 32 is refused.
// Transform derives its stride from that bit count, while Run assumes 24.
bool IsRgb24Video(const CMediaType* type) {
    const VIDEOINFOHEADER* info = VideoInfoOf(type);
    return info != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Video) &&
           IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24) && info->bmiHeader.biBitCount == 24;
}

// S_OK -> TRUE, S_FALSE -> FALSE, anything else -> false with *ok cleared.
BOOL FlagOf(HRESULT answer, bool* ok) {
    if (answer == S_OK) return TRUE;
    // The flag is only cleared here, not set, so one test after several calls catches a failure in
    // any of them.
    if (answer != S_FALSE) *ok = false;
    return FALSE;
}

}  // namespace

void SetTransformFilterLink(CDidiCommunication* link) { g_link.store(link); }

IBaseFilter* CreateTransformFilter() {
    CjvxTransform* filter = nullptr;
    try {
        filter = new CjvxTransform(g_link.load());
    } catch (const std::exception&) {
        TRACE_POINT().Check(E_OUTOFMEMORY);
        return nullptr;
    }
    IBaseFilter* result = nullptr;
    // The successful query gives the caller its reference. A failed one hands out none, so the
    // filter is deleted directly.
    if (FAILED(filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&result)))) {
        delete filter;
        return nullptr;
    }
    return result;
}

CjvxTransform::CjvxTransform(CDidiCommunication* link, TickSource ticks)
    : CTransformFilter(nullptr, nullptr, GUID_NULL), m_link(link), m_ticks(ticks != nullptr ? ticks : &GetTickCount) {}

CjvxTransform::~CjvxTransform() = default;

HRESULT CjvxTransform::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IjvxTransform)) return GetInterface(static_cast<IjvxTransform*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CjvxTransform::CheckInputType(const CMediaType* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    return IsRgb24Video(mediaType) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CjvxTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (in == nullptr || out == nullptr) return E_POINTER;
    return IsRgb24Video(in) && *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The output offers one type, the input's current one, at position 0. Position is tested before
// the pointer, so position 1 ends the enumeration even with a null mediaType.
HRESULT CjvxTransform::GetMediaType(int position, CMediaType* mediaType) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (mediaType == nullptr) return E_POINTER;
    *mediaType = m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CjvxTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    request->cBuffers = 1;
    request->cbBuffer = static_cast<long>(m_pInput->CurrentMediaType().GetSampleSize());
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return TRACE_POINT().Check(hr);
    // SetProperties may succeed with less than was asked for, so the granted values are checked
    // too: a smaller buffer could not hold a whole frame.
    if (actual.cBuffers < 1 || actual.cbBuffer < request->cbBuffer) return TRACE_POINT().Check(E_FAIL);
    return S_OK;
}

HRESULT CjvxTransform::Transform(IMediaSample* in, IMediaSample* out) {
    if (in == nullptr || out == nullptr) return E_POINTER;
    const long length = in->GetActualDataLength();
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    HRESULT hr = in->GetPointer(&source);
    if (SUCCEEDED(hr)) hr = out->GetPointer(&target);
    if (FAILED(hr)) return TRACE_POINT().Check(hr);

    const CMediaType& type = m_pInput->CurrentMediaType();
    if (type.Format() != nullptr && type.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
        std::int32_t width = std::abs(info->bmiHeader.biWidth);
        std::int32_t height = std::abs(info->bmiHeader.biHeight);
        // If either header dimension is zero, both are taken from rcSource. With biWidth 0 and
        // rcSource {0, 0, 320, -240} the frame is 320 x 240.
        if (width == 0 || height == 0) {
            width = std::abs(info->rcSource.right);
            height = std::abs(info->rcSource.bottom);
        }
        // Rows are padded to four bytes: 320 pixels of 24 bits take 960 bytes, 321 take 964. At
        // 320 x 240 the frame needs 960 * 240 = 230400 bytes.
        const std::int32_t stride = ImageDescriptor::Stride(info->bmiHeader.biBitCount, width);
        // The frame must fit both buffers, whatever the format block claims.
        const long long frameBytes = static_cast<long long>(stride) * height;
        if (frameBytes > length || frameBytes > out->GetSize()) return TRACE_POINT().Check(E_INVALIDARG);
        const ImageDescriptor input{source, width, height, stride, type.subtype};
        const ImageDescriptor output{target, width, height, stride, type.subtype};
        hr = ProcessFrame(&input, &output);
        if (FAILED(hr)) return hr;
    } else {
        if (length > out->GetSize()) return TRACE_POINT().Check(E_INVALIDARG);
        std::memcpy(target, source, static_cast<std::size_t>(length));
    }

    REFERENCE_TIME start = 0, end = 0;
    // Times are copied only on a plain S_OK; with any other answer, such as a start without a stop
    // time, the output sample's own times stay as they were.
    if (in->GetTime(&start, &end) == S_OK) out->SetTime(&start, &end);
    LONGLONG mediaStart = 0, mediaEnd = 0;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) out->SetMediaTime(&mediaStart, &mediaEnd);
    // All three flags are read before any is written, so an unexpected answer fails the frame with
    // the output's flags untouched.
    bool ok = true;
    const BOOL sync = FlagOf(in->IsSyncPoint(), &ok);
    const BOOL preroll = FlagOf(in->IsPreroll(), &ok);
    const BOOL discontinuity = FlagOf(in->IsDiscontinuity(), &ok);
    if (!ok) return TRACE_POINT().Check(E_UNEXPECTED);
    out->SetSyncPoint(sync);
    out->SetPreroll(preroll);
    out->SetDiscontinuity(discontinuity);
    AM_MEDIA_TYPE* sampleType = nullptr;
    in->GetMediaType(&sampleType);
    // Owns the type returned by the input sample and frees it on return, after SetMediaType has
    // used it. A null type needs no freeing and is passed on as null.
    std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter> owned(sampleType);
    out->SetMediaType(sampleType);
    out->SetActualDataLength(length);
    return S_OK;
}

HRESULT CjvxTransform::ProcessFrame(const ImageDescriptor* in, const ImageDescriptor* out) {
    if (in == nullptr || out == nullptr || in->data == nullptr || out->data == nullptr)
        return TRACE_POINT().Check(E_POINTER);
    // Without a tracker, or without a face, found stays 0 and the link gets a zeroed FaceData
    // whose flags lack kFlagsFaceFound.
    int found = 0;
    FaceData face{};
    if (m_tracker) {
        HRESULT hr = m_tracker->ProcessFrame(in, &found);
        if (FAILED(hr)) return TRACE_POINT().Check(hr);
    }
    if (found) {
        HRESULT hr = m_tracker->GetTransformation(&face);
        if (FAILED(hr)) return TRACE_POINT().Check(hr);
        face.flags = FaceData::kFlagsFaceFound;
    }
    if (m_link != nullptr) {
        HRESULT hr = m_link->RenderFrame(in, out, &face);
        if (FAILED(hr)) return TRACE_POINT().Check(hr);
    } else if (in->data != out->data) {
        // No link: the camera's picture goes on unchanged.
        std::memcpy(out->data, in->data, static_cast<std::size_t>(in->stride) * static_cast<std::size_t>(in->height));
    }
    CAutoLock lock(&m_lock);
    const DWORD now = m_ticks();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x100 gives 512,
    // not yet a new sample. The comparison is strict, so after a sample at 0 the next comes at
    // 1501, not 1500. Frames that failed above never get here, and between samples the flag keeps
    // its old value.
    if (now - m_sampleTime > kFaceSampleMs) {
        m_sampleTime = now;
        m_faceFound = found != 0;
    }
    return S_OK;
}

HRESULT CjvxTransform::Run(REFERENCE_TIME start) {
    // Setup runs once per start. A Run after Pause finds m_started set and keeps the tracker;
    // after Stop, a new tracker replaces the old one.
    if (!m_started) {
        if (!m_pInput->IsConnected()) return TRACE_POINT().Check(E_UNEXPECTED);
        CComPtr<CFaceTracker> created;
        HRESULT hr = CreateInstance(&created);
        if (FAILED(hr)) return TRACE_POINT().Check(hr);
        m_tracker = std::move(created);  // a previous tracker is released
        hr = m_tracker->Start();
        if (FAILED(hr)) TRACE_POINT().Check(hr);  // frames keep flowing without tracking

        const CMediaType& type = m_pInput->CurrentMediaType();
        const VIDEOINFOHEADER* info = VideoInfoOf(&type);
        if (info == nullptr) return TRACE_POINT().Check(E_UNEXPECTED);
        const ImageDescriptor image{nullptr, std::abs(info->bmiHeader.biWidth), std::abs(info->bmiHeader.biHeight),
                                    ImageDescriptor::Stride(24, info->bmiHeader.biWidth), type.subtype};
        FaceData face{};
        hr = m_tracker->GetTransformation(&face);
        if (FAILED(hr)) return TRACE_POINT().Check(hr);
        face.flags = FaceData::kFlagsInit;
        const int initialised = Doviv3DengineInit(&image, 0, &face);
        if (initialised < 0) return TRACE_POINT().Check(initialised);
        // Set only once the engine is initialised, so a Run that failed earlier repeats the whole
        // setup next time.
        m_started = TRUE;
        CAutoLock lock(&m_lock);
        m_faceFound = FALSE;
    }
    return CTransformFilter::Run(start);
}

// The base class stops first, and its result is the one returned; tracker and engine failures are
// only traced, so the rest of the shutdown still happens. The stopped tracker stays available
// through Tracker() until the next setup replaces it.
HRESULT CjvxTransform::Stop() {
    const HRESULT hr = CTransformFilter::Stop();
    if (m_tracker) {
        const HRESULT stopped = m_tracker->Stop();
        if (FAILED(stopped)) TRACE_POINT().Check(stopped);
    }
    const int closed = Doviv3DengineClose();
    if (closed < 0) TRACE_POINT().Check(closed);
    m_started = FALSE;
    CAutoLock lock(&m_lock);
    m_faceFound = FALSE;
    return hr;
}

HRESULT CjvxTransform::IsFaceFound() {
    CAutoLock lock(&m_lock);
    return m_faceFound ? S_OK : S_FALSE;
}
