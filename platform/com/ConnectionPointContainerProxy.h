// Internals of calls between apartments (see Proxy.h): the proxy of IConnectionPointContainer.
// The connection point it finds crosses as a proxy too. The points are not enumerated
// across apartments (E_NOTIMPL), as for objects of other processes.
#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Proxy.h"
#include "platform/kernel/NotImplemented.h"

namespace platform {

class ConnectionPointContainerProxy final : public InterfaceProxy<IConnectionPointContainer> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points) *points = nullptr;
        return NOT_IMPLEMENTED();
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        const IID iid = riid;
        return Forward(&IConnectionPointContainer::FindConnectionPoint, iid, OutInterface(point, IID_IConnectionPoint));
    }
};

}  // namespace platform
