// IEnumVARIANT: walks a collection; each element comes out as a VARIANT copy.
#pragma once

#include "platform/com/Variant.h"

inline constexpr IID IID_IEnumVARIANT = {
    0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IEnumVARIANT : public IUnknown {
    // Copies up to `count` elements into `items` (initialised by the callee); S_FALSE when
    // fewer were left. `fetched` may be null only when `count` is 1.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    // S_FALSE when the end was reached before skipping `count` elements.
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // A new enumerator over the same elements at the same position.
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) = 0;

protected:
    ~IEnumVARIANT() = default;
};
