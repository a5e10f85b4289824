// Proxy of an interface derived from IDispatch of an object in another process: the
// IDispatch methods are answered by the object's own IDispatch.
#pragma once

#include <type_traits>

#include "platform/com/RemoteProxy.h"

namespace platform {

template <class I>
    requires std::is_base_of_v<IDispatch, I>
class RemoteDispatchProxy : public RemoteProxy<I> {
public:
    using RemoteProxy<I>::RemoteProxy;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return this->RemoteGetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return NoTypeInfo(info); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return this->RemoteGetIDsOfNames(riid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        return this->RemoteInvoke(id, riid, locale, flags, params, result, exception, argError);
    }
};

}  // namespace platform
