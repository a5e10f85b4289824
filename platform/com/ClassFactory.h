// IClassFactory: how an in-process server hands out new objects of a class.
#pragma once

#include "platform/com/ComError.h"
#include "platform/com/Unknown.h"

inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

struct IClassFactory : public IUnknown {
    // A new object answering `riid`; `outer` asks for aggregation.
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    // Keeps the server loaded (TRUE) or lets it go (FALSE).
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;

// The exports of an in-process server.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
