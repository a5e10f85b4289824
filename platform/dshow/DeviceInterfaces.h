// Device enumeration: the system device enumerator, monikers and their property bags.
#pragma once

#include "platform/com/Variant.h"
#include "platform/dshow/GraphInterfaces.h"

struct IErrorLog;

struct IPropertyBag : IUnknown {
    // Reads "FriendlyName" (VT_BSTR), "DevicePath" (VT_BSTR) and "CLSID" (VT_BSTR).
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) = 0;
};

struct ICreateDevEnum : IUnknown {
    // S_FALSE with a null enumerator when the category has no device.
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                                            DWORD flags) = 0;
};
