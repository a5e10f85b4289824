// CComVariant: a VARIANT that owns its content and clears it when it goes. Allocation
// failures in constructors and assignments throw std::bad_alloc.
#pragma once

#include <new>
#include <string_view>

#include "platform/com/ComBSTR.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    CComVariant(const VARIANT& other) {
        VariantInit(this);
        Throw(VariantCopy(this, &other));
    }
    CComVariant(const CComVariant& other) : CComVariant(static_cast<const VARIANT&>(other)) {}
    CComVariant(CComVariant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
    // Text becomes a VT_BSTR copy (null text a null BSTR).
    CComVariant(LPCOLESTR text) : CComVariant() { SetString(CComBSTR(text).Detach()); }
    CComVariant(std::wstring_view text) : CComVariant() { SetString(CComBSTR(text).Detach()); }
    explicit CComVariant(const char* text) : CComVariant() { SetString(CComBSTR(text).Detach()); }
    CComVariant(const CComBSTR& text) : CComVariant() { SetString(CComBSTR(text).Detach()); }
    CComVariant(bool value) : CComVariant() {
        vt = VT_BOOL;
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    CComVariant(VARIANT_BOOL value) : CComVariant() {
        vt = VT_BOOL;
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    CComVariant(int value) : CComVariant() {
        vt = VT_I4;
        lVal = value;
    }
    CComVariant(SHORT value) : CComVariant() {
        vt = VT_I2;
        iVal = value;
    }
    CComVariant(BYTE value) : CComVariant() {
        vt = VT_UI1;
        bVal = value;
    }
    // The variant holds a reference of its own to the interface (VariantClear releases it).
    CComVariant(IDispatch* value) : CComVariant() {
        vt = VT_DISPATCH;
        pdispVal = CComPtr<IDispatch>(value).Detach();
    }
    CComVariant(IUnknown* value) : CComVariant() {
        vt = VT_UNKNOWN;
        punkVal = CComPtr<IUnknown>(value).Detach();
    }
    // A VT_BYREF | VT_I4 variant pointing at `value`, which must outlive it.
    explicit CComVariant(LONG* value) : CComVariant() {
        vt = VT_BYREF | VT_I4;
        plVal = value;
    }
    ~CComVariant() { VariantClear(this); }

    CComVariant& operator=(const CComVariant& other) {
        if (this != &other) Throw(VariantCopy(this, &other));
        return *this;
    }
    CComVariant& operator=(CComVariant&& other) noexcept {
        if (this != &other) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = other;
            VariantInit(&other);
        }
        return *this;
    }
    CComVariant& operator=(const VARIANT& other) {
        if (this != &other) Throw(VariantCopy(this, &other));
        return *this;
    }

    HRESULT Clear() { return VariantClear(this); }
    HRESULT Copy(const VARIANT* source) { return VariantCopy(this, source); }
    // Writes a copy into `dest`, which must be initialised.
    HRESULT CopyTo(VARIANT* dest) const { return VariantCopy(dest, this); }
    // Takes over `source`'s content and leaves it VT_EMPTY.
    HRESULT Attach(VARIANT* source) {
        if (!source) return E_INVALIDARG;
        const HRESULT hr = Clear();
        if (FAILED(hr)) return hr;
        static_cast<VARIANT&>(*this) = *source;
        VariantInit(source);
        return S_OK;
    }
    // Hands the content over to `dest` (cleared first) and leaves this VT_EMPTY.
    HRESULT Detach(VARIANT* dest) {
        if (!dest) return E_POINTER;
        const HRESULT hr = VariantClear(dest);
        if (FAILED(hr)) return hr;
        *dest = *this;
        VariantInit(this);
        return S_OK;
    }
    // Converts `source` (this variant when null) to `type` into this variant.
    HRESULT ChangeType(VARTYPE type, const VARIANT* source = nullptr) {
        return VariantChangeType(this, source ? source : this, 0, type);
    }

private:
    void SetString(BSTR text) {
        vt = VT_BSTR;
        bstrVal = text;
    }
    static void Throw(HRESULT hr) {
        if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    }
};
