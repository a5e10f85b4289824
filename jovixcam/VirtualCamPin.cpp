/*
 * Offers one uncompressed 24-bit video type in the filter's current source size and sends frames
 * downstream through a queue that lives from Active to Inactive. During connection the type is
 * proposed and checked against the filter's size, then the buffers are sized from the agreed type.
 * Samples, end of stream and new segments go through the same queue, which keeps them in order;
 * without a queue these calls do nothing and report success. Format and dialog requests are
 * answered by the filter, whose state lock the pin shares.
 */
#include "jovixcam/VirtualCamPin.h"

#include <cstdlib>

#include "jovixcam/DovivCamGuids.h"
#include "jovixcam/VirtualCamFilter.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/PinCategory.h"

// The pin keeps a plain pointer to the filter: the filter owns the pin, so a counted reference
// back would be a cycle that never ends.
CVirtualCamPin::CVirtualCamPin(CVirtualCamFilter* filter, HRESULT* hr)
    : CBaseOutputPin(L"DovivCam output", filter, filter->StateLock(), hr, L"Output"), m_filter(filter) {}

CVirtualCamPin::~CVirtualCamPin() = default;

HRESULT CVirtualCamPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    // The casts pick the right base subobject, since several bases derive from IUnknown and a bare
    // `this` would not name one of them.
    if (IsEqualIID(riid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (IsEqualIID(riid, IID_IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    if (IsEqualIID(riid, IID_IVirtualCamControl))
        return GetInterface(static_cast<IVirtualCamControl*>(this), object);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CVirtualCamPin::GetMediaType(int position, CMediaType* mediaType) {
    if (position < 0) return E_INVALIDARG;
    // One type means position 0 is the whole list; this answer ends the caller's enumeration.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (mediaType == nullptr) return E_POINTER;
    m_filter->MakeMediaType(mediaType);
    return S_OK;
}

HRESULT CVirtualCamPin::CheckMediaType(const CMediaType* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    const VIDEOINFOHEADER* info = VideoInfoOf(mediaType);
    if (info == nullptr || mediaType->cbFormat < sizeof(VIDEOINFOHEADER) ||
        !IsEqualGUID(mediaType->majortype, MEDIATYPE_Video) || !IsEqualGUID(mediaType->subtype, MEDIASUBTYPE_RGB24) ||
        !IsEqualGUID(mediaType->formattype, FORMAT_VideoInfo) || info->bmiHeader.biBitCount != 24)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Signs are dropped before comparing, so with a 320 x 240 source both 240 and -240 pass as
    // height, while 640 x 480 is refused. A change of source size therefore changes what is
    // accepted.
    const SIZE source = m_filter->SourceSize();
    if (std::labs(info->bmiHeader.biWidth) != source.cx || std::labs(info->bmiHeader.biHeight) != source.cy)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVirtualCamPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    // A type may leave its sample size at 0; the size then comes from the bitmap header. 320 x 240
    // at 24 bits gives rows of 960 bytes and 230400 in total.
    long size = static_cast<long>(m_mt.lSampleSize);
    if (const VIDEOINFOHEADER* info = VideoInfoOf(&m_mt); size <= 0 && info != nullptr)
        size = static_cast<long>(DIBSIZE(info->bmiHeader));
    request->cBuffers = 4;
    request->cbBuffer = size;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed and still grant less than requested, so the actual values decide.
    return actual.cBuffers < 4 || actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CVirtualCamPin::Active() {
    CAutoLock lock(m_pLock);
    if (IsConnected() && !m_queue) {
        HRESULT hr = S_OK;
        // TRUE lets the queue ask the connected pin whether it can block and choose a worker
        // thread accordingly; a batch size of 1 keeps a live frame from waiting for others.
        m_queue = std::make_unique<COutputQueue>(GetConnected(), &hr, TRUE, FALSE, 1, FALSE, 10, 0);
        if (FAILED(hr)) {
            // A half-made queue must not stay, or Deliver would use it and the next Active would
            // skip making a new one.
            m_queue.reset();
            return hr;
        }
    }
    return CBaseOutputPin::Active();
}

HRESULT CVirtualCamPin::Inactive() {
    CAutoLock lock(m_pLock);
    // The queue goes first, giving up the samples it still holds before the base class decommits
    // the allocator.
    m_queue.reset();
    return CBaseOutputPin::Inactive();
}

HRESULT CVirtualCamPin::Deliver(IMediaSample* sample) {
    if (!m_queue) return S_OK;
    // Receive consumes one reference, so this extra one leaves the caller's own intact for its
    // usual release.
    sample->AddRef();  // the queue's
    return m_queue->Receive(sample);
}

HRESULT CVirtualCamPin::DeliverEndOfStream() {
    if (m_queue) m_queue->EOS();
    return S_OK;
}

HRESULT CVirtualCamPin::DeliverBeginFlush() {
    if (m_queue) m_queue->BeginFlush();
    return S_OK;
}

HRESULT CVirtualCamPin::DeliverEndFlush() {
    if (m_queue) m_queue->EndFlush();
    return S_OK;
}

HRESULT CVirtualCamPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (m_queue) m_queue->NewSegment(start, stop, rate);
    return S_OK;
}

HRESULT CVirtualCamPin::SetFormat(AM_MEDIA_TYPE* mediaType) { return m_filter->SetFormat(mediaType); }
HRESULT CVirtualCamPin::GetFormat(AM_MEDIA_TYPE** mediaType) { return m_filter->GetFormat(mediaType); }
HRESULT CVirtualCamPin::GetNumberOfCapabilities(int* count, int* size) {
    return m_filter->GetNumberOfCapabilities(count, size);
}
HRESULT CVirtualCamPin::GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) {
    return m_filter->GetStreamCaps(index, mediaType, caps);
}

HRESULT CVirtualCamPin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

HRESULT CVirtualCamPin::Get(REFGUID propSet, DWORD id, LPVOID, DWORD, LPVOID propertyData, DWORD dataLength,
                            DWORD* returned) {
    return platform::GetPinCategory(PIN_CATEGORY_CAPTURE, propSet, id, propertyData, dataLength, returned);
}

HRESULT CVirtualCamPin::QuerySupported(REFGUID propSet, DWORD id, DWORD* support) {
    return platform::QueryPinCategorySupport(propSet, id, support);
}

HRESULT CVirtualCamPin::OpenDeviceDialog(DWORD dialog) { return m_filter->OpenDeviceDialog(dialog); }
HRESULT CVirtualCamPin::GetDeviceDialogs(DWORD* mask) { return m_filter->GetDeviceDialogs(mask); }

HRESULT CVirtualCamPin::GetPages(CAUUID* pages) {
    if (pages == nullptr) return E_POINTER;
    // The count stays 0 until the array exists, so a failed allocation leaves an empty list. On
    // success the caller frees the array with CoTaskMemFree.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = CLSID_DovivCamPinPropertyPage;
    return S_OK;
}
