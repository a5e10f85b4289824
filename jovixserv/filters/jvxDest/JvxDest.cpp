/*
 * Forms a filter around one input pin that does the actual work. The filter owns the pin and both
 * locks the pin uses, answers interface queries and starts the pin before itself in Run.
 */
#include "jovixserv/filters/jvxDest/JvxDest.h"

#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"

CjvxDest::CjvxDest(IUnknown* outer, HRESULT* hr) : CBaseFilter(L"", outer, &m_filterLock, GUID_NULL) {
    HRESULT result = S_OK;
    m_pin = std::make_unique<CjvxDestInputPin>(this, &m_filterLock, &m_receiveLock, &result);
    if (hr != nullptr) *hr = result;
}

// The pin goes first, while the filter and the locks it points to still exist.
CjvxDest::~CjvxDest() { m_pin.reset(); }

HRESULT CjvxDest::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    CAutoLock lock(&m_filterLock);
    if (IsEqualGUID(riid, IID_IBaseFilter) || IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IPersist)) {
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CjvxDest::Run(REFERENCE_TIME start) {
    if (m_pin) m_pin->Run(start);
    return CBaseFilter::Run(start);
}

CBasePin* CjvxDest::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }
