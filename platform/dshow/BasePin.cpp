/*
 * Connects a pin to a peer by finding a media type both accept, and answers questions about the
 * result. Connect tries candidate types through AttemptConnection, which calls the peer's
 * ReceiveConnection. On both sides the steps are CheckConnect, CheckMediaType, SetMediaType and
 * CompleteConnect, and derived pins join in by overriding them. BreakConnect undoes a failed
 * attempt as well as a finished connection, so an override must cope with a half-made one.
 * m_Connected holds a counted reference and, together with m_mt, describes the current connection.
 */
#include "platform/dshow/BasePin.h"

#include <cwchar>
#include <new>

#include "platform/com/TaskMem.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/EnumPins.h"
#include "platform/kernel/NotImplemented.h"

CBasePin::CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, const wchar_t* pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_pFilter(filter), m_pLock(lock), m_dir(direction),
      m_pinName(pinName != nullptr ? pinName : L"") {}

CBasePin::~CBasePin() {
    if (m_Connected != nullptr) m_Connected->Release();
}

HRESULT CBasePin::QueryInterface(REFIID riid, void** object) { return NonDelegatingQueryInterface(riid, object); }
// Pins have no count of their own: a reference to a pin keeps its filter alive, and the filter
// pointer must therefore never be null.
ULONG CBasePin::AddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::Release() { return m_pFilter->Release(); }

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin))
        return GetInterface(static_cast<IPin*>(this), object);
    if (IsEqualIID(riid, IID_IQualityControl)) return GetInterface(static_cast<IQualityControl*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

BOOL CBasePin::IsStopped() const { return m_pFilter->State() == State_Stopped; }

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mediaType) {
    if (receivePin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Connecting is refused while already connected or while the filter is not stopped; the
    // existing connection stays as it was.
    if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    CMediaType partial;
    if (mediaType != nullptr) partial = *mediaType;
    return AgreeMediaType(receivePin, mediaType != nullptr ? &partial : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial) {
    // A fully specified type is tried alone, with no fallback to either pin's list.
    if (partial != nullptr && !partial->IsPartiallySpecified()) return AttemptConnection(receivePin, partial);
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    // Our own types first: a source proposes what it produces.
    CComPtr<IEnumMediaTypes> own;
    if (SUCCEEDED(EnumMediaTypes(&own)) && own) {
        HRESULT hr = TryMediaTypes(receivePin, partial, own);
        if (SUCCEEDED(hr)) return hr;
        // A specific failure replaces the general one, and one from the peer's list replaces one
        // from our own, so the caller sees the latest telling reason.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
    }
    CComPtr<IEnumMediaTypes> theirs;
    if (SUCCEEDED(receivePin->EnumMediaTypes(&theirs)) && theirs) {
        HRESULT hr = TryMediaTypes(receivePin, partial, theirs);
        if (SUCCEEDED(hr)) return hr;
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    while (types->Next(1, &next, &fetched) == S_OK && fetched == 1) {
        // The candidate is a copy, so the enumerator's block can be freed at once and does not
        // leak on `continue` or return.
        CMediaType candidate(*next);
        DeleteMediaType(next);
        // A partial type acts as a filter: candidates that do not fit it are skipped without
        // troubling the peer.
        if (partial != nullptr && !candidate.MatchesPartial(partial)) continue;
        HRESULT hr = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        // Plain refusals are expected while searching and are not remembered. If each candidate
        // ends in VFW_E_TYPE_NOT_ACCEPTED, the result is VFW_E_NO_ACCEPTABLE_TYPES.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL && hr != S_FALSE) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* mediaType) {
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        // CheckConnect may have picked up interfaces before it failed or before the type was
        // refused; BreakConnect lets them go.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(mediaType);
    if (hr != S_OK) {
        BreakConnect();
        // S_FALSE from CheckMediaType counts as a refusal, but as a success code it would look
        // like a connection, so it is turned into an error.
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Set before the peer is called, so this pin already counts as connected while
    // ReceiveConnection and CompleteConnect run.
    m_Connected = receivePin;
    m_Connected->AddRef();
    hr = SetMediaType(mediaType);
    if (SUCCEEDED(hr)) hr = receivePin->ReceiveConnection(this, mediaType);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        if (SUCCEEDED(hr)) return S_OK;
        // The peer has already accepted by now, so it must be told to drop its side as well.
        receivePin->Disconnect();
    }
    // Leaves the pin unconnected again, which lets TryMediaTypes go on with its next candidate.
    ClearConnection();
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

void CBasePin::ClearConnection() {
    if (m_Connected != nullptr) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    m_mt = CMediaType();
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) {
    if (connector == nullptr || mediaType == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    // The accepting side runs the same steps as AttemptConnection but does not call back to the
    // connector, which finishes its own side after this returns.
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type(*mediaType);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
        BreakConnect();
        // Any answer but S_OK becomes this one code, which the connecting pin's search treats as a
        // plain refusal.
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = connector;
    m_Connected->AddRef();
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        ClearConnection();
        BreakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (m_Connected == nullptr) return S_FALSE;
    // Runs while m_Connected is still set, and a failure leaves the connection in place. Only this
    // pin's side is dropped; the peer needs its own Disconnect.
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    ClearConnection();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pin = m_Connected;
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr) {
        CMediaType empty;
        *mediaType = empty;
        // Clearing the format fields ensures that the caller gets no pointer to a block belonging
        // to the local object.
        mediaType->pbFormat = nullptr;
        mediaType->cbFormat = 0;
        return VFW_E_NOT_CONNECTED;
    }
    // The caller receives a copy and must free its format block.
    return CopyMediaType(mediaType, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = m_pFilter;
    // The caller owns this reference on the filter and must release it.
    m_pFilter->AddRef();
    info->dir = m_dir;
    // Long names are cut to MAX_PIN_NAME - 1 characters, and the next line supplies the terminator
    // wcsncpy leaves out.
    std::wcsncpy(info->achName, m_pinName.c_str(), MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    // Counts the terminator too: a two-character name needs room for three characters. The caller
    // frees the block with CoTaskMemFree.
    size_t bytes = (m_pinName.size() + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*id == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(*id, m_pinName.c_str(), m_pinName.size() + 1);
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    CMediaType type(*mediaType);
    HRESULT hr = CheckMediaType(&type);
    // Failure codes are folded into S_FALSE, so the caller gets a plain yes or no.
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) return E_POINTER;
    auto enumerator = MakeComObject<CEnumMediaTypes>(this);
    if (!enumerator) return E_OUTOFMEMORY;
    *types = enumerator.Detach();
    return S_OK;
}

// E_NOTIMPL is the answer that says every input pin feeds every output pin.
HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Just stored here; a pin that passes data on has to forward the segment itself.
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return NOT_IMPLEMENTED(); }

HRESULT CBasePin::SetSink(IQualityControl* sink) {
    m_pQSink = sink;
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int position, CMediaType*) {
    // The base pin offers no types. VFW_S_NO_MORE_ITEMS is a success code, so callers must compare
    // with S_OK and not use SUCCEEDED.
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mediaType) {
    m_mt = *mediaType;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION theirs;
    HRESULT hr = pin->QueryDirection(&theirs);
    if (FAILED(hr)) return hr;
    // Two pins of the same direction cannot connect; an override should call this first, as the
    // output pin does, to keep that rule.
    return theirs == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }
