// Internals of calls between apartments (see Proxy.h): the proxy of IConnectionPoint.
// A sink given to Advise by a thread of a single-threaded apartment crosses as a proxy,
// so the object's events run on the advising thread (which must serve its messages, as
// for any call into its apartment); the connection point asks that proxy for its event
// interface, which needs a proxy of its own (a dispinterface registered with
// RegisterDispatchInterfaceProxy, or an InterfaceProxy). The connections are not
// enumerated across apartments (E_NOTIMPL), as for objects of other processes.
#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Proxy.h"
#include "platform/kernel/NotImplemented.h"

namespace platform {

class ConnectionPointProxy final : public InterfaceProxy<IConnectionPoint> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        return Forward(&IConnectionPoint::GetConnectionInterface, iid);
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (!container) return E_POINTER;
        return Forward(&IConnectionPoint::GetConnectionPointContainer,
                       OutInterface(container, IID_IConnectionPointContainer));
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (cookie) *cookie = 0;
        if (!sink || !cookie) return E_POINTER;
        return Forward(&IConnectionPoint::Advise, InInterface(sink, IID_IUnknown), cookie);
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return Forward(&IConnectionPoint::Unadvise, cookie); }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override {
        if (connections) *connections = nullptr;
        return NOT_IMPLEMENTED();
    }
};

}  // namespace platform
