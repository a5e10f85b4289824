// IDispatchImpl: the IDispatch half of a dual interface, from the interface's dispatch
// table (see DispatchTable.h). The implementing class derives from it and writes the
// interface's own methods and IUnknown:
//
//   inline constexpr DispMember<IEngine> kEngineMembers[] = {...};
//   class CEngine : public IDispatchImpl<IEngine, kEngineMembers> { ... };
//
// The object has no type information: GetTypeInfoCount answers 0.
#pragma once

#include <span>

#include "platform/com/DispatchTable.h"

template <class Itf, auto& Members>
class IDispatchImpl : public Itf {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return platform::NoTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        return platform::NoTypeInfo(info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return platform::dispatch::GetIDsOfNames<Itf>(Table(), names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return platform::dispatch::Invoke<Itf>(Table(), *this, id, flags, params, result, exception, argError);
    }

protected:
    ~IDispatchImpl() = default;

private:
    static std::span<const DispMember<Itf>> Table() { return std::span<const DispMember<Itf>>(Members); }
};
