// CComDispatchDriver: late-bound calls on an IDispatch it holds. Arguments are given in
// declaration order and passed reversed, as DISPPARAMS wants them.
#pragma once

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

class CComDispatchDriver : public CComPtr<IDispatch> {
public:
    CComDispatchDriver() = default;
    CComDispatchDriver(IDispatch* dispatch) : CComPtr<IDispatch>(dispatch) {}

    // The dispid of one member name (user default locale); DISPID_UNKNOWN and the
    // object's failure when it has no such member.
    HRESULT GetIDOfName(LPCOLESTR name, DISPID* id) const {
        if (!id) return E_POINTER;
        *id = DISPID_UNKNOWN;
        if (!p) return E_POINTER;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        return p->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
    }

    // A method call; `result` (initialised; cleared first) receives the return value.
    HRESULT InvokeN(DISPID id, const VARIANT* args, UINT count, VARIANT* result = nullptr) const {
        return Call(id, DISPATCH_METHOD, args, count, result);
    }
    HRESULT Invoke0(DISPID id, VARIANT* result = nullptr) const { return InvokeN(id, nullptr, 0, result); }
    HRESULT Invoke1(DISPID id, const VARIANT* arg, VARIANT* result = nullptr) const {
        return InvokeN(id, arg, 1, result);
    }
    HRESULT Invoke2(DISPID id, const VARIANT* arg1, const VARIANT* arg2, VARIANT* result = nullptr) const {
        const VARIANT args[] = {*arg1, *arg2};
        return InvokeN(id, args, 2, result);
    }

    HRESULT GetProperty(DISPID id, VARIANT* value) const { return Call(id, DISPATCH_PROPERTYGET, nullptr, 0, value); }
    // A property put; `indices` are the property's index arguments (before the value).
    HRESULT PutProperty(DISPID id, const VARIANT* value, const VARIANT* indices = nullptr, UINT count = 0) const {
        return Put(id, DISPATCH_PROPERTYPUT, value, indices, count);
    }
    HRESULT PutPropertyByRef(DISPID id, const VARIANT* value, const VARIANT* indices = nullptr,
                             UINT count = 0) const {
        return Put(id, DISPATCH_PROPERTYPUTREF, value, indices, count);
    }

private:
    HRESULT Call(DISPID id, WORD flags, const VARIANT* args, UINT count, VARIANT* result) const {
        if (!p) return E_POINTER;
        if (result) {
            const HRESULT hr = VariantClear(result);
            if (FAILED(hr)) return hr;
        }
        std::vector<VARIANT> reversed(count);
        for (UINT i = 0; i < count; ++i) reversed[i] = args[count - 1 - i];
        DISPPARAMS params{count ? reversed.data() : nullptr, nullptr, count, 0};
        return p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
    }
    HRESULT Put(DISPID id, WORD flags, const VARIANT* value, const VARIANT* indices, UINT count) const {
        if (!p) return E_POINTER;
        if (!value) return E_POINTER;
        // The value is the named argument and comes first; the indices follow reversed.
        std::vector<VARIANT> args(count + 1);
        args[0] = *value;
        for (UINT i = 0; i < count; ++i) args[1 + i] = indices[count - 1 - i];
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.data(), &named, count + 1, 1};
        return p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, nullptr, nullptr, nullptr);
    }
};
