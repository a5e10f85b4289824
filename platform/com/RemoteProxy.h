// Proxy of the interface I of an object in another process: its IUnknown is the proxy
// manager's, so every interface of one object answers as one identity.
#pragma once

#include "platform/com/RemoteInterface.h"

namespace platform {

template <class I>
class RemoteProxy : public I, public RemoteInterfaceBase {
public:
    using RemoteInterfaceBase::RemoteInterfaceBase;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return ManagerQueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ManagerAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ManagerRelease(); }
    IUnknown* Interface() override { return static_cast<I*>(this); }
};

}  // namespace platform
