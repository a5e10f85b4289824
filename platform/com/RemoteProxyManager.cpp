/*
 * Lets this process use objects that live in another one, through one manager per (process, oid)
 * that carries the identity, the reference count and the interface proxies. A reference read from
 * the wire enters at Unmarshal, which finds or makes the manager and returns the proxy of the
 * wanted interface. A method on a proxy packs its arguments in a write callback, and
 * RemoteProxyManager::Call sends them, waits and hands the reply to a read callback. The last
 * Release takes the manager out of the shared table first and only then returns the references to
 * the owner.
 */
#include "platform/com/RemoteProxyManager.h"

#include <unistd.h>

#include <map>

#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/FactoryRegistry.h"
#include "platform/com/Proxy.h"
#include "platform/com/RemoteDispatchProxy.h"
#include "platform/com/RemoteInterface.h"
#include "platform/com/RemoteProxy.h"
#include "platform/com/RemoteObjects.h"
#include "platform/com/WireReader.h"
#include "platform/com/WireWriter.h"
#include "platform/user/CrossProcess.h"
#include "platform/kernel/NotImplemented.h"

namespace platform {
namespace {

// Private interface through which a proxy of another process's object is recognised.
constexpr IID IID_RemoteProxyManager = {0x5b0e4c7d, 0x2a91, 0x4f3e, {0x8d, 0x17, 0x6c, 0x20, 0xe4, 0x9a, 0x3b, 0x51}};

// Made on first use, so a factory can be registered from a static initialiser of another source
// file whatever the order. It is not destroyed, so unregistering while the process exits still
// finds it.
FactoryRegistry<RemoteProxyFactory>& Factories() {
    static auto* factories = new FactoryRegistry<RemoteProxyFactory>;
    return *factories;
}

// Managers by (process, oid); an entry whose count fell to zero is replaced.
struct Managers {
    // Guards the table and also the life of what it points to: Release takes this lock before it
    // deletes a manager, so a pointer read from the table under the lock can still be tested with
    // TryAddRef.
    std::mutex lock;
    // Plain pointers that hold no reference. The process id is part of the key because each
    // process numbers its own exports: oid 5 of two processes is two objects.
    std::map<std::pair<DWORD, uint64_t>, RemoteProxyManager*> live;
};
Managers& AllManagers() {
    static auto* managers = new Managers;
    return *managers;
}

using RemoteDispatch = RemoteDispatchProxy<IDispatch>;

// A success that comes with a null reference is turned into a failure, so that callers can rely on
// a usable pointer whenever the HRESULT is a success.
HRESULT ReadOut(WireReader& in, REFIID iid, IUnknown** out, DWORD pid) {
    const HRESULT hr = ReadObject(in, pid, iid, out);
    if (SUCCEEDED(hr) && !*out) return E_UNEXPECTED;
    return hr;
}

class RemoteClassFactory final : public RemoteProxy<IClassFactory> {
public:
    using RemoteProxy::RemoteProxy;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;  // aggregation across processes is not possible
        const IID iid = riid;
        CComPtr<IUnknown> made;
        const HRESULT hr = Call(
            kCreateInstance, [&](WireWriter& out) { out.Guid(iid); return S_OK; },
            [&](WireReader& in) { return ReadOut(in, iid, &made, m_manager.Pid()); });
        *object = made.Detach();
        return hr;
    }
    // The BOOL is reduced to one byte, so a true value such as -1 travels as 1.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        return Call(kLockServer, [&](WireWriter& out) { out.U8(lock ? 1 : 0); return S_OK; }, nullptr);
    }
};

class RemoteConnectionPointContainer final : public RemoteProxy<IConnectionPointContainer> {
public:
    using RemoteProxy::RemoteProxy;
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points) *points = nullptr;
        return NOT_IMPLEMENTED();
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        *point = nullptr;
        const IID iid = riid;
        // The pointer is typed IUnknown but is the address of the IConnectionPoint interface that
        // ReadOut asked for. That is why it can go through void* below without a QueryInterface.
        CComPtr<IUnknown> made;
        const HRESULT hr = Call(
            kFindConnectionPoint, [&](WireWriter& out) { out.Guid(iid); return S_OK; },
            [&](WireReader& in) { return ReadOut(in, IID_IConnectionPoint, &made, m_manager.Pid()); });
        *point = static_cast<IConnectionPoint*>(static_cast<void*>(made.Detach()));
        return hr;
    }
};

class RemoteConnectionPoint final : public RemoteProxy<IConnectionPoint> {
public:
    using RemoteProxy::RemoteProxy;
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        return Call(kGetConnectionInterface, nullptr, [&](WireReader& in) {
            *iid = in.Guid();
            return in.Ok() ? S_OK : RPC_E_INVALID_DATA;
        });
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (container) *container = nullptr;
        return NOT_IMPLEMENTED();
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (cookie) *cookie = 0;
        if (!sink || !cookie) return E_POINTER;
        // The sink is written for the owner's process, which calls back through that reference. It
        // travels as IUnknown only. If it cannot be written, Call returns that error and sends
        // nothing.
        return Call(
            kAdvise, [&](WireWriter& out) { return WriteObject(out, sink, IID_IUnknown, m_manager.Pid()); },
            [&](WireReader& in) {
                *cookie = in.U32();
                return in.Ok() ? S_OK : RPC_E_INVALID_DATA;
            });
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        return Call(kUnadvise, [&](WireWriter& out) { out.U32(cookie); return S_OK; }, nullptr);
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override {
        if (connections) *connections = nullptr;
        return NOT_IMPLEMENTED();
    }
};

class RemoteSupportErrorInfo final : public RemoteProxy<ISupportErrorInfo> {
public:
    using RemoteProxy::RemoteProxy;
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        const IID iid = riid;
        // The HRESULT is the whole answer, so there is nothing to read; S_FALSE comes back through
        // Call unchanged.
        return Call(kInterfaceSupportsErrorInfo, [&](WireWriter& out) { out.Guid(iid); return S_OK; }, nullptr);
    }
};

// Must accept the same IIDs as MakeProxy. One missing here is refused by QueryInterface although
// Unmarshal could make its proxy; one missing there costs a call to the other process and still
// ends in E_NOINTERFACE.
bool HasProxy(REFIID iid) {
    return iid == IID_IDispatch || IsDispatchInterface(iid) || iid == IID_IClassFactory ||
           iid == IID_IConnectionPointContainer || iid == IID_IConnectionPoint || iid == IID_ISupportErrorInfo ||
           FindRemoteProxyFactory(iid) != nullptr;
}

// The proxy of `iid` (made without asking the other process), or null for an IID that
// has none here.
RemoteInterfaceBase* MakeProxy(RemoteProxyManager& manager, REFIID iid) {
    // The built-in proxies are tried before the registered factories, so a factory registered for
    // a dispatch interface or for one of the IIDs below is not used.
    if (iid == IID_IDispatch || IsDispatchInterface(iid)) return new RemoteDispatch(manager, iid);
    if (iid == IID_IClassFactory) return new RemoteClassFactory(manager, iid);
    if (iid == IID_IConnectionPointContainer) return new RemoteConnectionPointContainer(manager, iid);
    if (iid == IID_IConnectionPoint) return new RemoteConnectionPoint(manager, iid);
    if (iid == IID_ISupportErrorInfo) return new RemoteSupportErrorInfo(manager, iid);
    if (RemoteProxyFactory factory = FindRemoteProxyFactory(iid)) return factory(manager, iid);
    return nullptr;
}

}  // namespace

RemoteProxyManager::RemoteProxyManager(DWORD pid, uint64_t oid) : m_pid(pid), m_oid(oid) {}

RemoteProxyManager::~RemoteProxyManager() = default;

// Takes over one reference that the owner already counted for this process. Receiving the same
// object three times while its manager lives gives one manager with m_remoteRefs at 3, which its
// last Release hands back in one request.
HRESULT RemoteProxyManager::Unmarshal(DWORD pid, uint64_t oid, REFIID iid, IUnknown** out) {
    *out = nullptr;
    CComPtr<RemoteProxyManager> manager;
    {
        Managers& managers = AllManagers();
        std::lock_guard guard(managers.lock);
        auto& slot = managers.live[{pid, oid}];
        // The entry may belong to a manager whose count has reached zero but which has not yet
        // removed itself. TryAddRef refuses that one, and a new manager takes over the slot.
        if (slot && slot->TryAddRef()) {
            manager.Attach(slot);
        } else {
            manager.Attach(new RemoteProxyManager(pid, oid));
            slot = manager;
        }
        // Counted for a found manager as well as a new one, and before the interface is looked at.
        // A reference whose IID has no proxy is thus still returned when the manager goes.
        ++manager->m_remoteRefs;
    }
    if (iid == IID_NULL || iid == IID_IUnknown) {
        *out = manager.Detach();
        return S_OK;
    }
    // The proxy's references are the manager's.
    IUnknown* proxy = manager->ProxyFor(iid);
    if (!proxy) return E_NOINTERFACE;
    // ProxyFor adds no reference, so one is taken here for the caller. The local manager pointer
    // then drops its own: a new manager leaves with a count of 1.
    return CComPtr<IUnknown>(proxy).CopyTo(out);
}

// Adds a reference only while the count is not zero. If the count drops from 1 to 0 after the
// load, the exchange fails and reloads 0, the loop ends and the answer is false. A plain increment
// would revive a manager that is about to be deleted.
bool RemoteProxyManager::TryAddRef() {
    ULONG count = m_refs.load();
    while (count != 0)
        if (m_refs.compare_exchange_weak(count, count + 1)) return true;
    return false;
}

ULONG RemoteProxyManager::AddRef() { return ++m_refs; }

ULONG RemoteProxyManager::Release() {
    const ULONG left = --m_refs;
    if (left != 0) return left;
    {
        Managers& managers = AllManagers();
        std::lock_guard guard(managers.lock);
        auto it = managers.live.find({m_pid, m_oid});
        // Between the count reaching zero and this lock, Unmarshal may have put a new manager into
        // the slot. Erasing without the comparison would drop that live entry, and the next
        // reference would get a second manager for the same object.
        if (it != managers.live.end() && it->second == this) managers.live.erase(it);
    }
    // Hands the references back; a process that has ended has run them down already.
    const ULONG count = m_remoteRefs.load();
    // Runs after the table lock is released: the exchange waits without limit, and holding the
    // lock would stop every other thread that receives or releases a remote object.
    if (count && !m_gone) {
        WireWriter out;
        out.U32(kRemoteMagic);
        out.U32(kOpRelease);
        out.U64(m_oid);
        out.U32(count);
        std::vector<BYTE> reply;
        ExchangeBytes(m_pid, out.Bytes(), reply, INFINITE);
    }
    // The interface proxies are owned by m_proxies and go with the manager, so no interface
    // pointer of this object may be used after the last Release.
    delete this;
    return 0;
}

// Returns the one proxy of this manager for the IID, made on first demand, without adding a
// reference. The lock covers both search and creation, so two threads asking at once get the same
// pointer.
IUnknown* RemoteProxyManager::ProxyFor(REFIID iid) {
    std::lock_guard guard(m_lock);
    for (auto& [known, proxy] : m_proxies)
        if (known == iid) return proxy->Interface();
    std::unique_ptr<RemoteInterfaceBase> made(MakeProxy(*this, iid));
    if (!made) return nullptr;
    // Read before the move below, which leaves made empty.
    IUnknown* itf = made->Interface();
    m_proxies.emplace_back(iid, std::move(made));
    return itf;
}

HRESULT RemoteProxyManager::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Answered here without a call. The private IID yields the manager itself, which is how
    // AsRemoteProxy finds it from any interface proxy.
    if (riid == IID_IUnknown || riid == IID_RemoteProxyManager) {
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    {
        // An interface handed out before is answered from the cache, so only the first query for
        // an IID costs an exchange. The lock ends with this block and is not held while the call
        // below waits.
        std::lock_guard guard(m_lock);
        for (auto& [known, proxy] : m_proxies)
            if (known == riid) {
                AddRef();  // an interface proxy's references are the manager's
                *object = proxy->Interface();
                return S_OK;
            }
    }
    // Asks the object first; an IID that has no proxy here cannot be used either way.
    const IID iid = riid;
    if (!HasProxy(iid)) return E_NOINTERFACE;
    // Only the HRESULT comes back, with no new reference, so m_remoteRefs stays as it is.
    const HRESULT hr =
        Call(IID_IUnknown, kQueryInterface, [&](WireWriter& out) { out.Guid(iid); return S_OK; }, nullptr);
    // Failures that tell of a lost or refused connection pass through. Others become
    // E_NOINTERFACE; a malformed reply (RPC_E_INVALID_DATA) is one example.
    if (FAILED(hr)) return hr == E_NOINTERFACE || hr == RPC_S_SERVER_UNAVAILABLE || hr == RPC_E_SERVER_DIED ||
                                   hr == RPC_E_DISCONNECTED || hr == E_ACCESSDENIED
                               ? hr
                               : E_NOINTERFACE;
    IUnknown* proxy = ProxyFor(iid);
    if (!proxy) return E_NOINTERFACE;
    AddRef();
    *object = proxy;
    return S_OK;
}

// A request is magic, operation, oid, IID, method and arguments; a reply is the HRESULT, the error
// information and then the results. Both sides depend on this order, since the fields are read by
// position. Either callback may be null when there is nothing to write or read.
HRESULT RemoteProxyManager::Call(REFIID iid, uint32_t method, const std::function<HRESULT(WireWriter&)>& write,
                                 const std::function<HRESULT(WireReader&)>& read) {
    // A process whose connection broke has ended: fail at once, and with one answer.
    if (m_gone) return RPC_S_SERVER_UNAVAILABLE;
    WireWriter out;
    out.U32(kRemoteMagic);
    out.U32(kOpCall);
    out.U64(m_oid);
    out.Guid(iid);
    out.U32(method);
    if (write) {
        const HRESULT hr = write(out);
        // Nothing has been sent yet, so a failed argument leaves the object untouched.
        if (FAILED(hr)) return hr;
    }
    std::vector<BYTE> reply;
    const DWORD error = ExchangeBytes(m_pid, out.Bytes(), reply, INFINITE);
    if (error == ERROR_BROKEN_PIPE) m_gone = true;
    if (error != ERROR_SUCCESS) return RemoteFailure(error);
    WireReader in(reply);
    HRESULT hr = in.I32();
    ReadErrorInfo(in);
    if (!in.Ok()) return RPC_E_INVALID_DATA;
    // A failed call may still carry data, such as the exception details that follow
    // DISP_E_EXCEPTION, so the rest is read whenever bytes are left. A read error replaces only a
    // success; the object's own failure code is kept.
    if (read && (SUCCEEDED(hr) || in.Left() > 0)) {
        const HRESULT got = read(in);
        if (FAILED(got) && SUCCEEDED(hr)) hr = got;
    }
    return hr;
}

// Recognises a proxy by the private IID and leaves pid and oid unchanged when the answer is false.
// The reference gained from the query is adopted and dropped on return.
bool AsRemoteProxy(IUnknown* object, DWORD& pid, uint64_t& oid) {
    void* manager = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_RemoteProxyManager, &manager)) || !manager) return false;
    const auto remote = AdoptComPtr(static_cast<RemoteProxyManager*>(static_cast<IUnknown*>(manager)));
    pid = remote->Pid();
    oid = remote->Oid();
    return true;
}

HRESULT RemoteInterfaceBase::ManagerQueryInterface(REFIID riid, void** object) {
    return m_manager.QueryInterface(riid, object);
}
ULONG RemoteInterfaceBase::ManagerAddRef() { return m_manager.AddRef(); }
// May delete the manager and with it this proxy, so nothing here may touch a member after the
// call.
ULONG RemoteInterfaceBase::ManagerRelease() { return m_manager.Release(); }

HRESULT RemoteInterfaceBase::Call(uint32_t method, const std::function<HRESULT(WireWriter&)>& write,
                                  const std::function<HRESULT(WireReader&)>& read) {
    return m_manager.Call(m_iid, method, write, read);
}

HRESULT RemoteInterfaceBase::RemoteGetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return Call(kGetTypeInfoCount, nullptr, [&](WireReader& in) {
        *count = in.U32();
        return in.Ok() ? S_OK : RPC_E_INVALID_DATA;
    });
}

HRESULT RemoteInterfaceBase::RemoteGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                                 DISPID* ids) {
    // With a count of 0, names may be null; ids is required in either case.
    if ((count && !names) || !ids) return E_POINTER;
    const IID iid = riid;
    return Call(
        kGetIDsOfNames,
        [&](WireWriter& out) {
            out.Guid(iid);
            out.U32(locale);
            out.U32(count);
            for (UINT i = 0; i < count; ++i) {
                BSTR name = SysAllocString(names[i]);
                // SysAllocString gives null both for a null name and when memory runs out. Only
                // the second is an error; a null name is written as a null string.
                if (names[i] && !name) return E_OUTOFMEMORY;
                out.Bstr(name);
                SysFreeString(name);
            }
            return S_OK;
        },
        [&](WireReader& in) {
            for (UINT i = 0; i < count; ++i) ids[i] = in.I32();
            return in.Ok() ? S_OK : RPC_E_INVALID_DATA;
        });
}

HRESULT RemoteInterfaceBase::RemoteInvoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                          VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (params && params->cArgs && !params->rgvarg) return E_INVALIDARG;
    // Named arguments are part of cArgs, so 3 named out of 2 in total is refused. The checks come
    // first because the write callback indexes both arrays without looking again.
    if (params && params->cNamedArgs && (!params->rgdispidNamedArgs || params->cNamedArgs > params->cArgs))
        return E_INVALIDARG;
    // Cleared before the call, so after a failed exchange the caller finds null strings that it
    // can free.
    if (exception) *exception = EXCEPINFO{};
    const IID iid = riid;
    const DWORD pid = m_manager.Pid();
    return Call(
        kInvoke,
        [&](WireWriter& out) {
            out.I32(id);
            out.Guid(iid);
            out.U32(locale);
            out.U16(flags);
            const UINT count = params ? params->cArgs : 0;
            const UINT named = params ? params->cNamedArgs : 0;
            out.U32(count);
            out.U32(named);
            for (UINT i = 0; i < count; ++i) {
                const HRESULT hr = WriteVariant(out, params->rgvarg[i], pid);
                if (FAILED(hr)) {
                    // The index into rgvarg of the argument that could not be written, for
                    // instance 1 when the second entry has a type outside the supported set.
                    if (argError) *argError = i;
                    return hr;
                }
            }
            for (UINT i = 0; i < named; ++i) out.I32(params->rgdispidNamedArgs[i]);
            // Tells the other side whether a result is wanted. The reply holds a VARIANT in either
            // case, and it is read even when result is null, because the exception fields follow
            // it.
            out.U8(result ? 1 : 0);
            return S_OK;
        },
        [&](WireReader& in) {
            VARIANT value;
            const HRESULT got = ReadVariant(in, pid, &value);
            EXCEPINFO info{};
            info.wCode = in.U16();
            info.bstrSource = in.Bstr();
            info.bstrDescription = in.Bstr();
            info.bstrHelpFile = in.Bstr();
            info.dwHelpContext = in.U32();
            info.scode = in.I32();
            const UINT error = in.U32();
            // Everything is read into locals first, so result and exception are not half filled by
            // a broken reply. What was read is freed here, the VARIANT only if ReadVariant
            // succeeded.
            if (!in.Ok() || FAILED(got)) {
                if (SUCCEEDED(got)) VariantClear(&value);
                SysFreeString(info.bstrSource);
                SysFreeString(info.bstrDescription);
                SysFreeString(info.bstrHelpFile);
                return FAILED(got) ? got : RPC_E_INVALID_DATA;
            }
            // From here each value either passes to the caller, who must free it, or is freed at
            // once. The old content of result is overwritten without being cleared.
            if (result) {
                *result = value;
            } else {
                VariantClear(&value);
            }
            if (exception) {
                *exception = info;
            } else {
                SysFreeString(info.bstrSource);
                SysFreeString(info.bstrDescription);
                SysFreeString(info.bstrHelpFile);
            }
            if (argError) *argError = error;
            return S_OK;
        });
}

// Calls a member by DISPID for a caller that has no EXCEPINFO to fill: an exception becomes a
// plain HRESULT, and its texts become the thread's error information.
HRESULT RemoteInterfaceBase::RemoteCallMethod(DISPID id, DISPPARAMS* params, VARIANT* result) {
    // Zeroed here because RemoteInvoke returns E_INVALIDARG before it clears the structure, and
    // the strings are freed below on every path.
    EXCEPINFO exception{};
    HRESULT hr =
        RemoteInvoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, result, &exception, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        // An exception must not come back as success: one that sets only wCode and leaves scode at
        // 0 is returned as E_FAIL.
        hr = FAILED(exception.scode) ? exception.scode : E_FAIL;
        CComPtr<ICreateErrorInfo> made;
        if (SUCCEEDED(CreateErrorInfo(&made)) && made) {
            made->SetGUID(m_iid);
            if (exception.bstrSource) made->SetSource(exception.bstrSource);
            if (exception.bstrDescription) made->SetDescription(exception.bstrDescription);
            if (exception.bstrHelpFile) made->SetHelpFile(exception.bstrHelpFile);
            made->SetHelpContext(exception.dwHelpContext);
            CComPtr<IErrorInfo> info;
            if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info)
                SetErrorInfo(0, info);
        }
    }
    // The setters above were given these strings without giving up ownership, so they are freed
    // here; freeing null does nothing.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

void RegisterRemoteProxyFactory(REFIID iid, RemoteProxyFactory factory) { Factories().Register(iid, factory); }

// Proxies already made stay in their managers and in use, so the code behind them must remain
// loaded until those managers are gone.
void UnregisterRemoteProxyFactory(REFIID iid, RemoteProxyFactory factory) { Factories().Unregister(iid, factory); }

RemoteProxyFactory FindRemoteProxyFactory(REFIID iid) { return Factories().Find(iid); }

}  // namespace platform
