#include "platform/dshow/BaseUnknown.h"

CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    // The non-delegating unknown has the layout of IUnknown, so it can stand in for it.
    : m_owner(outer != nullptr ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))),
      m_name(name) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this));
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
