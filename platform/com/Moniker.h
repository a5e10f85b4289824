// Monikers: IPersist, IMoniker (the part our callers use) and IEnumMoniker, and item monikers.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

struct IBindCtx;

inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr CLSID CLSID_ItemMoniker = {0x00000304, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IPersist : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) = 0;
};

// The part of a moniker that device enumeration and the running object table use.
struct IMoniker : IPersist {
    // Binds to the named object (a device moniker creates the device's filter).
    virtual HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
    // Gives the object's storage (a device moniker gives its property bag, IID_IPropertyBag).
    virtual HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
    // S_OK when `other` names the same object, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) = 0;
    // A hash that equal monikers share.
    virtual HRESULT STDMETHODCALLTYPE Hash(DWORD* hash) = 0;
    // The display name, allocated with CoTaskMemAlloc.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
};

struct IEnumMoniker : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** clone) = 0;
};

// An item moniker: display name = delimiter + item; equal to another item moniker whose item
// is the same text, ASCII letters compared without regard to case. It names, it does not bind.
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker);
