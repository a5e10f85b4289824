/*
 * Implements the reference count and IUnknown identity behind CUnknown. The count starts at zero,
 * so whoever creates an object must take the first reference before any release.
 */
#include "platform/dshow/BaseUnknown.h"

CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    : m_inner(this), m_owner(outer != nullptr ? outer : &m_inner), m_name(name) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    // IUnknown is answered with the inner object, not the owner, so an outer object can control
    // the lifetime of what it aggregates.
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = &m_inner;
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
    LONG count = --m_cRef;
    if (count == 0) {
        m_cRef = 1;  // a stray AddRef/Release pair inside the destructor must not delete twice
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT GetInterface(IUnknown* unknown, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}
