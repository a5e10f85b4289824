/*
 * Answers a query for IUnknown with this object, adding a reference for the caller.
 */
#include "jovixserv/common/IUnknownImpl.h"

HRESULT IUnknownImpl::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}
