// Internals of calls between processes: the proxy identity of an object of another
// process (see RemoteObjects.h). Program code never includes this header.
//
// One manager stands for one exported object of one process; its IUnknown is the identity
// this process sees. It holds the references that reached this process for the object
// and hands them all back with its last Release. Its interface proxies (one per IID)
// forward each call as a request; the proxies may be called from any thread. Built in
// are IUnknown, IDispatch (also for the dispinterfaces registered with
// RegisterDispatchInterfaceProxy), IClassFactory, IConnectionPointContainer,
// IConnectionPoint and ISupportErrorInfo; dual interfaces get theirs from
// RemoteProxyRegistration (DualProxy.h).
//
// A call to a process that has ended answers RPC_S_SERVER_UNAVAILABLE at once; a process
// that ends during the call makes it answer RPC_E_SERVER_DIED; a peer that refuses us
// E_ACCESSDENIED.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/Unknown.h"

namespace platform {

class RemoteInterfaceBase;
class WireReader;
class WireWriter;

class RemoteProxyManager final : public IUnknown {
public:
    // The manager for (pid, oid) with one more reference of the object, answering `iid`
    // (IID_NULL: only IUnknown) without asking the other process.
    static HRESULT Unmarshal(DWORD pid, uint64_t oid, REFIID iid, IUnknown** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    DWORD Pid() const { return m_pid; }
    uint64_t Oid() const { return m_oid; }

    // Calls `method` of the object's interface `iid`: `write` adds the arguments, `read`
    // takes what came back (only when the call reached the object and succeeded).
    HRESULT Call(REFIID iid, uint32_t method, const std::function<HRESULT(WireWriter&)>& write,
                 const std::function<HRESULT(WireReader&)>& read);

private:
    RemoteProxyManager(DWORD pid, uint64_t oid);
    ~RemoteProxyManager();
    bool TryAddRef();
    // The proxy for `iid`, made when missing; null when no proxy exists for that IID.
    IUnknown* ProxyFor(REFIID iid);

    const DWORD m_pid;
    const uint64_t m_oid;
    std::atomic<ULONG> m_refs{1};
    std::atomic<ULONG> m_remoteRefs{0};  // references of the object that this manager gives back
    std::atomic<bool> m_gone{false};     // the process ended during a call
    std::mutex m_lock;
    std::vector<std::pair<IID, std::unique_ptr<RemoteInterfaceBase>>> m_proxies;
};

// Whether `object` is a proxy of an object of another process, and which.
bool AsRemoteProxy(IUnknown* object, DWORD& pid, uint64_t& oid);

}  // namespace platform
