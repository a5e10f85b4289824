// Base of the proxies of interfaces of objects in another process (see DualProxy.h).
#pragma once

#include <functional>

#include "platform/com/Dispatch.h"

namespace platform {

class RemoteProxyManager;
class WireReader;
class WireWriter;

class RemoteInterfaceBase {
public:
    RemoteInterfaceBase(RemoteProxyManager& manager, REFIID iid) : m_manager(manager), m_iid(iid) {}
    virtual ~RemoteInterfaceBase() = default;
    RemoteInterfaceBase(const RemoteInterfaceBase&) = delete;
    RemoteInterfaceBase& operator=(const RemoteInterfaceBase&) = delete;

    // This proxy as the interface it stands for.
    virtual IUnknown* Interface() = 0;

protected:
    HRESULT ManagerQueryInterface(REFIID riid, void** object);
    ULONG ManagerAddRef();
    ULONG ManagerRelease();
    HRESULT Call(uint32_t method, const std::function<HRESULT(WireWriter&)>& write,
                 const std::function<HRESULT(WireReader&)>& read);

    // IDispatch across processes (the object's IDispatch answers). Type information is not
    // carried: GetTypeInfo answers DISP_E_BADINDEX.
    HRESULT RemoteGetTypeInfoCount(UINT* count);
    HRESULT RemoteGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids);
    HRESULT RemoteInvoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError);

    // A method call through Invoke (DISPATCH_METHOD): a DISP_E_EXCEPTION becomes the
    // method's own HRESULT and its description the calling thread's error information.
    HRESULT RemoteCallMethod(DISPID id, DISPPARAMS* params, VARIANT* result);

    RemoteProxyManager& m_manager;
    const IID m_iid;
};

using RemoteProxyFactory = RemoteInterfaceBase* (*)(RemoteProxyManager& manager, REFIID iid);
// Registers the proxy of a dual interface for objects of other processes.
void RegisterRemoteProxyFactory(REFIID iid, RemoteProxyFactory factory);
void UnregisterRemoteProxyFactory(REFIID iid, RemoteProxyFactory factory);
RemoteProxyFactory FindRemoteProxyFactory(REFIID iid);

}  // namespace platform
