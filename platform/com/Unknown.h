// IUnknown: the reference-counted base of every interface.
#pragma once

#include "platform/com/Guid.h"
#include "platform/kernel/HResult.h"

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;  // objects are destroyed through Release, never through this base
};
using LPUNKNOWN = IUnknown*;
