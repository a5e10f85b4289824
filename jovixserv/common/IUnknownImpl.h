// IUnknownImpl: the reference-counted base of most of the program's own objects.
// The count starts at 0: the first counted reference (a CComPtr) owns the object, and
// the Release that brings the count back to 0 deletes it.
#pragma once

#include "platform/com/Unknown.h"

class IUnknownImpl : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    virtual ~IUnknownImpl() = default;

protected:
    IUnknownImpl() = default;
    IUnknownImpl(const IUnknownImpl&) = delete;
    IUnknownImpl& operator=(const IUnknownImpl&) = delete;

private:
    volatile LONG m_refCount = 0;
};
