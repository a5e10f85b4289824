// Proxies of dual interfaces for objects of other processes (local servers).
//
// A call between processes carries IUnknown, IDispatch, IClassFactory, connection points
// and dispinterfaces (RegisterDispatchInterfaceProxy) by themselves. The methods of a dual
// interface cross through IDispatch::Invoke: its proxy implements each method by calling
// CallMethod with the method's dispid and its arguments in declaration order (BSTR, LONG,
// SHORT and VARIANT values). A method that fails gives its own HRESULT, and the error
// information that it set is the caller's (as if the method had been called directly). Register the proxy once per program beside the interface:
//
//   class CEditorRemoteProxy final : public platform::DualProxy<IEditor> {
//   public:
//       using DualProxy::DualProxy;
//       HRESULT STDMETHODCALLTYPE Open(BSTR path) override { return CallMethod(1, path); }
//   };
//   inline const platform::RemoteProxyRegistration<CEditorRemoteProxy> g_editorRemote{IID_IEditor};
//
// Without a registration, asking a proxy of another process's object for the dual
// interface answers E_NOINTERFACE (its IDispatch is still reachable).
#pragma once

#include <array>
#include <type_traits>

#include "platform/com/RemoteDispatchProxy.h"

namespace platform {

template <class I>
    requires std::is_base_of_v<IDispatch, I>
class DualProxy : public RemoteDispatchProxy<I> {
public:
    DualProxy(RemoteProxyManager& manager, REFIID iid) : RemoteDispatchProxy<I>(manager, iid) {}

protected:
    // Invokes the method `id` (DISPATCH_METHOD) with the arguments in declaration order.
    template <class... A>
    HRESULT CallMethod(DISPID id, A... args) {
        return CallMethodResult(id, nullptr, args...);
    }
    // The same, with the method's result (a VARIANT the caller clears).
    template <class... A>
    HRESULT CallMethodResult(DISPID id, VARIANT* result, A... args) {
        std::array<VARIANT, sizeof...(A) + 1> values{};
        size_t index = sizeof...(A);
        ((Put(values[--index], args)), ...);
        DISPPARAMS params{sizeof...(A) ? values.data() : nullptr, nullptr, static_cast<UINT>(sizeof...(A)), 0};
        return this->RemoteCallMethod(id, &params, result);
    }

private:
    // The arguments are lent to the call (never freed here).
    static void Put(VARIANT& value, BSTR text) {
        value.vt = VT_BSTR;
        value.bstrVal = text;
    }
    static void Put(VARIANT& value, LONG number) {
        value.vt = VT_I4;
        value.lVal = number;
    }
    static void Put(VARIANT& value, SHORT number) {
        value.vt = VT_I2;
        value.iVal = number;
    }
    static void Put(VARIANT& value, const VARIANT& given) { value = given; }
};

// Registers TProxy (a DualProxy) for the dual interface `iid` while it lives.
template <class TProxy>
class RemoteProxyRegistration {
public:
    explicit RemoteProxyRegistration(REFIID iid) : m_iid(iid) { RegisterRemoteProxyFactory(iid, &Make); }
    ~RemoteProxyRegistration() { UnregisterRemoteProxyFactory(m_iid, &Make); }
    RemoteProxyRegistration(const RemoteProxyRegistration&) = delete;
    RemoteProxyRegistration& operator=(const RemoteProxyRegistration&) = delete;

private:
    static RemoteInterfaceBase* Make(RemoteProxyManager& manager, REFIID iid) { return new TProxy(manager, iid); }
    IID m_iid;
};

}  // namespace platform
