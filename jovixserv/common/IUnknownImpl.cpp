#include "jovixserv/common/IUnknownImpl.h"

#include "platform/kernel/Interlocked.h"

HRESULT IUnknownImpl::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

ULONG IUnknownImpl::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG IUnknownImpl::Release() {
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}
