// Dispatch tables: IDispatch::Invoke and GetIDsOfNames driven by a table of members, each
// bound at compile time to a C++ member function. Used for dual interfaces
// (IDispatchImpl) and for event sinks (CDispEventSink).
//
//   constexpr DispMember<IRecord> kRecordMembers[] = {
//       DispPropGet<&IRecord::get_ID>(L"ID", 1),
//       DispPropPut<&IRecord::put_Didi>(L"Didi", 7),
//       DispMethod<&IRecord::Refresh>(L"Refresh", 10),
//   };
//
// Parameters are taken from DISPPARAMS in declaration order (rgvarg holds them reversed)
// and converted with VariantChangeType when their type differs. Supported in-parameter
// types: BSTR, LONG, SHORT, BYTE, VARIANT_BOOL, IDispatch*, IUnknown*, VARIANT and LONG*
// (passed as VT_BYREF | VT_I4). DispPropGet and DispMethodRetval take the last parameter as
// the [out, retval] one: BSTR*, LONG*, SHORT*, VARIANT_BOOL*, VARIANT* or a pointer to an
// interface pointer (VT_DISPATCH when the interface derives from IDispatch, else VT_UNKNOWN).
#pragma once

#include <cwctype>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"

template <class T>
struct DispMember {
    const wchar_t* name;
    DISPID dispid;
    WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    // `ran` tells a failure of the member itself from a failure to convert its arguments.
    HRESULT (*invoke)(T& target, const DISPPARAMS& params, VARIANT* result, UINT* argError, bool& ran);
};

namespace platform::dispatch {

template <class M>
struct MemberTraits;
template <class C, class... A>
struct MemberTraits<HRESULT (C::*)(A...)> {
    using Class = C;
    using Args = std::tuple<A...>;
    static constexpr size_t kCount = sizeof...(A);
};

template <class T>
constexpr VARTYPE kInType = VT_EMPTY;
template <>
inline constexpr VARTYPE kInType<BSTR> = VT_BSTR;
template <>
inline constexpr VARTYPE kInType<LONG> = VT_I4;
template <>
inline constexpr VARTYPE kInType<SHORT> = VT_I2;
template <>
inline constexpr VARTYPE kInType<BYTE> = VT_UI1;
template <>
inline constexpr VARTYPE kInType<VARIANT_BOOL> = VT_BOOL;
template <>
inline constexpr VARTYPE kInType<IDispatch*> = VT_DISPATCH;
template <>
inline constexpr VARTYPE kInType<IUnknown*> = VT_UNKNOWN;

// One in-parameter, converted from its VARIANT; owns what the conversion made.
template <class T>
class InArg {
public:
    static_assert(kInType<T> != VT_EMPTY, "unsupported parameter type in a dispatch table");
    InArg() { VariantInit(&m_converted); }
    ~InArg() { VariantClear(&m_converted); }
    InArg(const InArg&) = delete;
    InArg& operator=(const InArg&) = delete;

    HRESULT Load(const VARIANT& source) {
        const VARIANT* value = &source;
        if (source.vt != kInType<T>) {
            const HRESULT hr = VariantChangeType(&m_converted, &source, 0, kInType<T>);
            if (FAILED(hr)) return hr;
            value = &m_converted;
        }
        if constexpr (std::is_same_v<T, BSTR>) m_value = value->bstrVal;
        if constexpr (std::is_same_v<T, LONG>) m_value = value->lVal;
        if constexpr (std::is_same_v<T, SHORT>) m_value = value->iVal;
        if constexpr (std::is_same_v<T, BYTE>) m_value = value->bVal;
        if constexpr (std::is_same_v<T, VARIANT_BOOL>) m_value = value->boolVal;
        if constexpr (std::is_same_v<T, IDispatch*>) m_value = value->pdispVal;
        if constexpr (std::is_same_v<T, IUnknown*>) m_value = value->punkVal;
        return S_OK;
    }
    T Get() const { return m_value; }

private:
    VARIANT m_converted;
    T m_value{};
};

template <>
class InArg<VARIANT> {
public:
    HRESULT Load(const VARIANT& source) {
        m_value = source;
        return S_OK;
    }
    VARIANT Get() const { return m_value; }

private:
    VARIANT m_value{};
};

template <>
class InArg<LONG*> {
public:
    HRESULT Load(const VARIANT& source) {
        if (source.vt != (VT_BYREF | VT_I4) || !source.plVal) return DISP_E_TYPEMISMATCH;
        m_value = source.plVal;
        return S_OK;
    }
    LONG* Get() const { return m_value; }

private:
    LONG* m_value = nullptr;
};

// The [out, retval] parameter: storage for the callee, moved into the result afterwards.
template <class P>
class RetArg;

template <class T>
class RetArg<T*> {
    static constexpr bool kInterface =
        std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;
    // An interface is held with its reference, released with this object unless Store takes it.
    using Held = std::conditional_t<kInterface, CComPtr<std::remove_pointer_t<T>>, T>;

public:
    RetArg() = default;
    RetArg(const RetArg&) = delete;
    RetArg& operator=(const RetArg&) = delete;
    ~RetArg() {
        if constexpr (std::is_same_v<T, BSTR>) SysFreeString(m_value);
        if constexpr (std::is_same_v<T, VARIANT>) VariantClear(&m_value);
    }
    T* Address() { return &m_value; }

    // Moves the value into `result` (or frees it with this object when there is none).
    void Store(VARIANT* result) {
        if (!result) return;
        VariantInit(result);
        if constexpr (std::is_same_v<T, BSTR>) {
            result->vt = VT_BSTR;
            result->bstrVal = std::exchange(m_value, nullptr);
        } else if constexpr (std::is_same_v<T, VARIANT>) {
            *result = m_value;
            VariantInit(&m_value);
        } else if constexpr (std::is_same_v<T, LONG>) {
            result->vt = VT_I4;
            result->lVal = m_value;
        } else if constexpr (std::is_same_v<T, SHORT>) {
            result->vt = VT_I2;
            result->iVal = m_value;
        } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
            result->vt = VT_BOOL;
            result->boolVal = m_value;
        } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) {
            result->vt = VT_DISPATCH;
            result->pdispVal = static_cast<IDispatch*>(m_value.Detach());
        } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>) {
            result->vt = VT_UNKNOWN;
            result->punkVal = static_cast<IUnknown*>(m_value.Detach());
        } else {
            static_assert(sizeof(T) == 0, "unsupported retval type in a dispatch table");
        }
    }

private:
    Held m_value{};
};

template <class T>
using Bare = std::remove_cvref_t<T>;

template <auto Member, bool Retval>
HRESULT Call(typename MemberTraits<decltype(Member)>::Class& target, const DISPPARAMS& params, VARIANT* result,
             UINT* argError, bool& ran) {
    using Traits = MemberTraits<decltype(Member)>;
    constexpr size_t kIn = Traits::kCount - (Retval ? 1 : 0);
    if (params.cArgs != kIn) return DISP_E_BADPARAMCOUNT;
    return [&]<size_t... I>(std::index_sequence<I...>) -> HRESULT {
        std::tuple<InArg<Bare<std::tuple_element_t<I, typename Traits::Args>>>...> args;
        HRESULT hr = S_OK;
        size_t failed = 0;
        // Parameter i is rgvarg[cArgs - 1 - i]; stop at the first that does not convert.
        (void)((SUCCEEDED(hr = std::get<I>(args).Load(params.rgvarg[kIn - 1 - I])) || (failed = I, false)) && ...);
        if (FAILED(hr)) {
            if (argError) *argError = static_cast<UINT>(kIn - 1 - failed);
            return hr;
        }
        ran = true;
        if constexpr (Retval) {
            RetArg<std::tuple_element_t<kIn, typename Traits::Args>> ret;
            hr = (target.*Member)(std::get<I>(args).Get()..., ret.Address());
            if (SUCCEEDED(hr)) ret.Store(result);
            return hr;
        } else {
            return (target.*Member)(std::get<I>(args).Get()...);
        }
    }(std::make_index_sequence<kIn>{});
}

inline bool NameEquals(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
    return *a == *b;
}

// Names to dispids, without regard to case. Unknown names get DISPID_UNKNOWN and the
// call answers DISP_E_UNKNOWNNAME. Only the first name (the member) is looked up; the
// others (parameter names) are not known and answer DISP_E_UNKNOWNNAME.
template <class T>
HRESULT GetIDsOfNames(std::span<const DispMember<T>> table, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (i == 0 && names[0])
            for (const auto& member : table)
                if (NameEquals(member.name, names[0])) {
                    ids[0] = member.dispid;
                    break;
                }
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Fills `exception` from a failed call: the thread's error information when there is
// some (taken, so it is reported once), and the HRESULT as scode.
void FillException(HRESULT hr, EXCEPINFO* exception);

// Finds the member for `id` and `flags` and calls it. DISP_E_MEMBERNOTFOUND for an
// unknown id or kind; a property put takes its value as the named DISPID_PROPERTYPUT
// argument, other calls take no named arguments. A failed call is reported as
// DISP_E_EXCEPTION with `exception` filled when the caller passed one, else as itself.
template <class T>
HRESULT Invoke(std::span<const DispMember<T>> table, T& target, DISPID id, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
    if (!params) params = &noArgs;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    const DispMember<T>* found = nullptr;
    for (const auto& member : table) {
        if (member.dispid != id) continue;
        const WORD wanted = member.kind == DISPATCH_PROPERTYPUT ? (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)
                                                                : member.kind;
        if (flags & wanted) {
            found = &member;
            break;
        }
    }
    if (!found) return DISP_E_MEMBERNOTFOUND;
    if (found->kind == DISPATCH_PROPERTYPUT) {
        if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    if (result) VariantInit(result);
    bool ran = false;
    const HRESULT hr = found->invoke(target, *params, result, argError, ran);
    if (FAILED(hr) && ran && exception) {
        FillException(hr, exception);
        return DISP_E_EXCEPTION;
    }
    return hr;
}

}  // namespace platform::dispatch

namespace platform::dispatch {

// A table entry of `kind` that calls Member; with `retval` its last parameter is the result.
template <auto Member, WORD Kind, bool Retval>
constexpr auto Entry(const wchar_t* name, DISPID id) {
    using Class = typename MemberTraits<decltype(Member)>::Class;
    return DispMember<Class>{name, id, Kind, &Call<Member, Retval>};
}

}  // namespace platform::dispatch

template <auto Member>
constexpr auto DispMethod(const wchar_t* name, DISPID id) {
    return platform::dispatch::Entry<Member, DISPATCH_METHOD, false>(name, id);
}

template <auto Member>
constexpr auto DispMethodRetval(const wchar_t* name, DISPID id) {
    return platform::dispatch::Entry<Member, DISPATCH_METHOD, true>(name, id);
}

template <auto Member>
constexpr auto DispPropGet(const wchar_t* name, DISPID id) {
    return platform::dispatch::Entry<Member, DISPATCH_PROPERTYGET, true>(name, id);
}

template <auto Member>
constexpr auto DispPropPut(const wchar_t* name, DISPID id) {
    return platform::dispatch::Entry<Member, DISPATCH_PROPERTYPUT, false>(name, id);
}
