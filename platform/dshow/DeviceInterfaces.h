// Device enumeration: the system device enumerator, monikers and their property bags.
#pragma once

#include "platform/com/Variant.h"
#include "platform/dshow/GraphInterfaces.h"

struct IBindCtx;
struct IErrorLog;

struct IPropertyBag : IUnknown {
    // Reads "FriendlyName" (VT_BSTR), "DevicePath" (VT_BSTR) and "CLSID" (VT_BSTR).
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) = 0;
};

// The part of a moniker that device enumeration uses.
struct IMoniker : IPersist {
    // Creates the device's filter (IID_IBaseFilter).
    virtual HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
    // Gives the device's property bag (IID_IPropertyBag).
    virtual HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
    // The display name, allocated with CoTaskMemAlloc.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
};

struct IEnumMoniker : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** clone) = 0;
};

struct ICreateDevEnum : IUnknown {
    // S_FALSE with a null enumerator when the category has no device.
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                                            DWORD flags) = 0;
};
