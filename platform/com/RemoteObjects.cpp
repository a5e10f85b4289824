#include "platform/com/RemoteObjects.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/ApartmentChannel.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LocalServer.h"
#include "platform/com/Proxy.h"
#include "platform/com/WireReader.h"
#include "platform/com/WireWriter.h"
#include "platform/user/CrossProcess.h"

namespace platform {
namespace {

// Bounds on what one request may ask for.
constexpr uint32_t kMaxNames = 1024;
constexpr uint32_t kMaxArguments = 1024;

// One object that other processes reach. Shared by the threads that serve requests, the
// watcher of ended processes and the exporting thread.
struct Exported {
    // Set before the export is entered in RemoteObjects::Impl::exports, constant after.
    uint64_t oid = 0;
    std::shared_ptr<Stub> stub;  // an object of a single-threaded apartment: one strong holder
    IUnknown* key = nullptr;     // the object's identity, to find the export again
    // Any other object: one reference. Set before the export is entered, copied (TargetOf)
    // only under RemoteObjects::Impl::lock while the export is entered, and let go of by Drop
    // once it no longer is.
    CComPtr<IUnknown> object;
    // Guarded by RemoteObjects::Impl::lock.
    std::map<DWORD, long> refs;  // references held by each other process
    std::map<DWORD, long> locks; // server locks taken by each other process
    bool pinned = false;         // a class object that this process holds itself
    bool stopping = false;       // a class object withdrawn while others still hold it

    // RemoteObjects::Impl::lock held.
    bool Held() const { return pinned || !refs.empty(); }
};

// Lets go of an export. An object of a single-threaded apartment is released on its
// thread before this returns, as a call would run: the process that gave the reference
// back waits meanwhile, so the object is gone when, say, its Unadvise returns.
void Drop(const std::shared_ptr<Exported>& exported) {
    if (exported->stub) {
        const std::shared_ptr<Stub> stub = exported->stub;
        bool dropped = false;
        stub->channel->Run([&]() -> HRESULT {
            dropped = true;
            stub->channel->DropHolder(*stub, StaChannel::Hold::Strong);
            return S_OK;
        });
        if (!dropped) stub->channel->DropHolder(*stub, StaChannel::Hold::Strong);  // the apartment has ended
    } else {
        exported->object.Release();
    }
}

// What reaches the object of an export, with holds of the caller's own: the object stays
// while the caller uses it even when another thread drops the export meanwhile (the last
// reference of another process given back, the process ended).
struct Target {
    std::shared_ptr<Stub> stub;  // an object of a single-threaded apartment
    CComPtr<IUnknown> object;    // any other object
};

// RemoteObjects::Impl::lock held, the export still entered.
Target TargetOf(const Exported& exported) { return Target{exported.stub, exported.object}; }

// Runs `work` with the object's identity where the object lives: on its apartment's
// thread for an object of a single-threaded apartment, else on the calling thread.
HRESULT RunOnObject(const Target& target, const std::function<HRESULT(IUnknown*)>& work) {
    if (target.stub) {
        const std::shared_ptr<Stub>& stub = target.stub;
        return stub->channel->Run([&]() -> HRESULT {
            const CComPtr<IUnknown> identity = stub->Identity();
            return identity ? work(identity) : RPC_E_DISCONNECTED;
        });
    }
    try {
        return work(target.object);
    } catch (...) {
        return RPC_E_SERVERFAULT;
    }
}

template <class I>
HRESULT Query(IUnknown* identity, REFIID iid, I** out) {
    *out = nullptr;
    return identity->QueryInterface(iid, reinterpret_cast<void**>(out));
}

// What the handler of a call works with.
struct CallContext {
    uint32_t method;
    DWORD peer;        // the calling process
    WireReader& in;    // the rest of the request
    WireWriter& outs;  // what the method gives back
    std::mutex& lock;  // RemoteObjects::Impl::lock, which guards `exported.locks`
    Exported& exported;
};

HRESULT ServeUnknown(CallContext& call, IUnknown* identity) {
    const IID wanted = call.in.Guid();
    if (!call.in.Ok()) return RPC_E_INVALID_DATA;
    CComPtr<IUnknown> found;
    return Query(identity, wanted, &found);
}

HRESULT ServeClassFactory(CallContext& call, IClassFactory* factory) {
    if (call.method == kLockServer) {
        const bool take = call.in.U8() != 0;
        if (!call.in.Ok()) return RPC_E_INVALID_DATA;
        auto& locks = call.exported.locks;
        bool forward = true;
        {
            std::lock_guard guard(call.lock);
            // A process cannot give back locks it never took.
            if (!take && locks[call.peer] == 0) forward = false;
            if (locks[call.peer] == 0) locks.erase(call.peer);
        }
        const HRESULT result = forward ? factory->LockServer(take ? TRUE : FALSE) : S_OK;
        if (forward && SUCCEEDED(result)) {
            std::lock_guard guard(call.lock);
            if (take) {
                ++locks[call.peer];
            } else if (--locks[call.peer] <= 0) {
                locks.erase(call.peer);
            }
        }
        return result;
    }
    const IID wanted = call.in.Guid();
    CComPtr<IUnknown> made;
    HRESULT result = call.in.Ok() ? factory->CreateInstance(nullptr, wanted, reinterpret_cast<void**>(&made))
                                  : RPC_E_INVALID_DATA;
    if (SUCCEEDED(result) && !made) result = E_UNEXPECTED;
    if (SUCCEEDED(result)) {
        const HRESULT sent = WriteObject(call.outs, made, wanted, call.peer);
        if (FAILED(sent)) result = sent;
    }
    return result;
}

HRESULT ServeGetIDsOfNames(CallContext& call, IDispatch* dispatch) {
    WireReader& in = call.in;
    const IID riid = in.Guid();
    const LCID locale = in.U32();
    const uint32_t count = in.U32();
    if (!in.Ok() || count > kMaxNames) return RPC_E_INVALID_DATA;
    std::vector<BSTR> names(count);
    for (auto& name : names) name = in.Bstr();
    std::vector<DISPID> ids(count, DISPID_UNKNOWN);
    const HRESULT result =
        in.Ok() ? dispatch->GetIDsOfNames(riid, names.data(), count, locale, ids.data()) : RPC_E_INVALID_DATA;
    for (auto name : names) SysFreeString(name);
    for (DISPID id : ids) call.outs.I32(id);
    return result;
}

HRESULT ServeInvoke(CallContext& call, IDispatch* dispatch) {
    WireReader& in = call.in;
    WireWriter& outs = call.outs;
    const DISPID id = in.I32();
    const IID riid = in.Guid();
    const LCID locale = in.U32();
    const WORD flags = in.U16();
    const uint32_t count = in.U32();
    const uint32_t named = in.U32();
    if (!in.Ok() || count > kMaxArguments || named > count) return RPC_E_INVALID_DATA;
    std::vector<VARIANT> args(count);
    for (auto& arg : args) VariantInit(&arg);
    std::vector<DISPID> names(named);
    HRESULT result = S_OK;
    for (auto& arg : args)
        if (SUCCEEDED(result)) result = ReadVariant(in, call.peer, &arg);
    for (auto& name : names) name = in.I32();
    const bool wantResult = in.U8() != 0;
    if (SUCCEEDED(result) && !in.Ok()) result = RPC_E_INVALID_DATA;
    VARIANT value;
    VariantInit(&value);
    EXCEPINFO exception{};
    UINT argError = 0;
    if (SUCCEEDED(result)) {
        DISPPARAMS params{count ? args.data() : nullptr, named ? names.data() : nullptr, count, named};
        result = dispatch->Invoke(id, riid, locale, flags, &params, wantResult ? &value : nullptr, &exception,
                                  &argError);
    }
    for (auto& arg : args) VariantClear(&arg);
    if (result == DISP_E_EXCEPTION && exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    WireWriter results;
    HRESULT sent = WriteVariant(results, value, call.peer);
    if (FAILED(sent)) {
        results = WireWriter{};
        VARIANT empty;
        VariantInit(&empty);
        WriteVariant(results, empty, call.peer);
        if (SUCCEEDED(result)) result = sent;
    }
    VariantClear(&value);
    outs.Raw(results.Bytes().data(), results.Bytes().size());
    outs.U16(exception.wCode);
    outs.Bstr(exception.bstrSource);
    outs.Bstr(exception.bstrDescription);
    outs.Bstr(exception.bstrHelpFile);
    outs.U32(exception.dwHelpContext);
    outs.I32(exception.scode);
    outs.U32(argError);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return result;
}

HRESULT ServeDispatch(CallContext& call, IDispatch* dispatch) {
    if (call.method == kGetIDsOfNames) return ServeGetIDsOfNames(call, dispatch);
    if (call.method == kInvoke) return ServeInvoke(call, dispatch);
    UINT count = 0;
    const HRESULT result = dispatch->GetTypeInfoCount(&count);
    call.outs.U32(count);
    return result;
}

HRESULT ServeConnectionPointContainer(CallContext& call, IConnectionPointContainer* container) {
    const IID wanted = call.in.Guid();
    CComPtr<IConnectionPoint> point;
    HRESULT result = call.in.Ok() ? container->FindConnectionPoint(wanted, &point) : RPC_E_INVALID_DATA;
    if (SUCCEEDED(result) && point) {
        const HRESULT sent = WriteObject(call.outs, point, IID_IConnectionPoint, call.peer);
        if (FAILED(sent)) result = sent;
    } else if (SUCCEEDED(result)) {
        result = E_UNEXPECTED;
    }
    return result;
}

HRESULT ServeConnectionPoint(CallContext& call, IConnectionPoint* point) {
    if (call.method == kGetConnectionInterface) {
        IID made{};
        const HRESULT result = point->GetConnectionInterface(&made);
        call.outs.Guid(made);
        return result;
    }
    if (call.method == kAdvise) {
        CComPtr<IUnknown> sink;
        HRESULT result = ReadObject(call.in, call.peer, IID_IUnknown, &sink);
        DWORD cookie = 0;
        if (SUCCEEDED(result)) result = point->Advise(sink, &cookie);
        call.outs.U32(cookie);
        return result;
    }
    const DWORD cookie = call.in.U32();
    return call.in.Ok() ? point->Unadvise(cookie) : RPC_E_INVALID_DATA;
}

HRESULT ServeSupportErrorInfo(CallContext& call, ISupportErrorInfo* support) {
    const IID wanted = call.in.Guid();
    return call.in.Ok() ? support->InterfaceSupportsErrorInfo(wanted) : RPC_E_INVALID_DATA;
}

// Asks the object for the interface `Iid` and hands the call to its handler.
template <class I, const IID& Iid, HRESULT (*Serve)(CallContext&, I*)>
HRESULT Through(CallContext& call, IUnknown* identity) {
    CComPtr<I> itf;
    const HRESULT hr = Query(identity, Iid, &itf);
    return FAILED(hr) ? hr : Serve(call, itf);
}

// The handler of each interface whose methods cross, by the range of its method numbers.
struct InterfaceCalls {
    uint32_t first;
    uint32_t last;
    HRESULT (*serve)(CallContext& call, IUnknown* identity);
};
constexpr InterfaceCalls kInterfaceCalls[] = {
    {kQueryInterface, kQueryInterface, &ServeUnknown},
    {kCreateInstance, kLockServer, &Through<IClassFactory, IID_IClassFactory, &ServeClassFactory>},
    {kGetTypeInfoCount, kInvoke, &Through<IDispatch, IID_IDispatch, &ServeDispatch>},
    {kFindConnectionPoint, kFindConnectionPoint,
     &Through<IConnectionPointContainer, IID_IConnectionPointContainer, &ServeConnectionPointContainer>},
    {kGetConnectionInterface, kUnadvise, &Through<IConnectionPoint, IID_IConnectionPoint, &ServeConnectionPoint>},
    {kInterfaceSupportsErrorInfo, kInterfaceSupportsErrorInfo,
     &Through<ISupportErrorInfo, IID_ISupportErrorInfo, &ServeSupportErrorInfo>},
};

const InterfaceCalls* CallsOf(uint32_t method) {
    for (const InterfaceCalls& calls : kInterfaceCalls)
        if (method >= calls.first && method <= calls.last) return &calls;
    return nullptr;
}

}  // namespace

struct RemoteObjects::Impl {
    std::mutex lock;
    std::map<uint64_t, std::shared_ptr<Exported>> exports;  // guarded by `lock`
    std::map<IUnknown*, uint64_t> byKey;                     // guarded by `lock`
    uint64_t next = 1;                                       // guarded by `lock`

    // Processes that hold references, watched through pidfds.
    std::mutex watchLock;
    std::map<DWORD, int> watched;  // guarded by `watchLock`
    int wake = -1;                 // made under `watchLock` before the watcher starts; constant after
    bool watcherStarted = false;   // guarded by `watchLock`

    void Watch(DWORD pid);
    void WatchLoop();
    void Rundown(DWORD pid);
    // `lock` held.
    void EraseLocked(const std::shared_ptr<Exported>& exported) {
        exports.erase(exported->oid);
        auto it = byKey.find(exported->key);
        if (it != byKey.end() && it->second == exported->oid) byKey.erase(it);
    }
    HRESULT Call(DWORD peer, WireReader& in, WireWriter& reply);
};

void RemoteObjects::Impl::Watch(DWORD pid) {
    std::lock_guard guard(watchLock);
    if (watched.count(pid)) return;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        // Gone already: its references go at once.
        std::thread([this, pid] { Rundown(pid); }).detach();
        return;
    }
    watched[pid] = fd;
    if (!watcherStarted) {
        watcherStarted = true;
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread([this] { WatchLoop(); }).detach();
    } else {
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }
}

void RemoteObjects::Impl::WatchLoop() {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<DWORD> pids;
        {
            std::lock_guard guard(watchLock);
            fds.push_back({wake, POLLIN, 0});
            pids.push_back(0);
            for (const auto& [pid, fd] : watched) {
                fds.push_back({fd, POLLIN, 0});
                pids.push_back(pid);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            uint64_t count = 0;
            (void)!read(wake, &count, sizeof count);
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            {
                std::lock_guard guard(watchLock);
                watched.erase(pids[i]);
            }
            close(fds[i].fd);
            std::thread([this, pid = pids[i]] { Rundown(pid); }).detach();
        }
    }
}

void RemoteObjects::Impl::Rundown(DWORD pid) {
    std::vector<std::pair<Target, long>> unlocks;
    std::vector<std::shared_ptr<Exported>> dropped;
    {
        std::lock_guard guard(lock);
        for (auto& [oid, exported] : exports) {
            exported->refs.erase(pid);
            auto locked = exported->locks.find(pid);
            if (locked != exported->locks.end()) {
                unlocks.emplace_back(TargetOf(*exported), locked->second);
                exported->locks.erase(locked);
            }
            if (!exported->Held()) dropped.push_back(exported);
        }
        for (auto& exported : dropped) EraseLocked(exported);
    }
    // The server locks that the ended process took are given back, as it would have.
    for (auto& [target, count] : unlocks) {
        RunOnObject(target, [times = count](IUnknown* identity) {
            CComPtr<IClassFactory> factory;
            if (FAILED(Query(identity, IID_IClassFactory, &factory))) return S_OK;
            for (long i = 0; i < times; ++i) factory->LockServer(FALSE);
            return S_OK;
        });
    }
    for (auto& exported : dropped) Drop(exported);
}

RemoteObjects::RemoteObjects() : m_impl(new Impl) {
    SetByteRequestHandler([](DWORD peer, const std::vector<BYTE>& request, std::vector<BYTE>& reply) {
        RemoteObjects::Instance().Serve(peer, request, reply);
    });
}

RemoteObjects& RemoteObjects::Instance() {
    static auto* objects = new RemoteObjects;
    return *objects;
}

HRESULT RemoteObjects::Export(IUnknown* itf, REFIID iid, DWORD dest, uint64_t& oid) {
    oid = 0;
    if (!itf) return E_POINTER;
    if (!StartMessageServer()) return E_FAIL;
    std::shared_ptr<Stub> stub;
    CComPtr<IUnknown> object;
    if (const CComPtr<ProxyManager> manager = AsProxy(itf)) {
        // An object of another apartment of this process: hold it through its stub.
        stub = manager->StubOf();
        if (!stub->channel->AddHolder(*stub, StaChannel::Hold::Strong)) return CO_E_OBJNOTCONNECTED;
    } else if (auto channel = StaChannel::Current()) {
        stub = channel->Export(itf, iid, itf, StaChannel::Hold::Strong);
        if (!stub) return CO_E_OBJNOTCONNECTED;
    } else {
        const HRESULT hr = itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object));
        if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    IUnknown* key = object;
    if (stub) {
        std::lock_guard guard(stub->channel->lock);
        key = stub->identity;
    }
    auto made = std::make_shared<Exported>();
    made->stub = stub;
    made->object = std::move(object);
    made->key = key;
    std::shared_ptr<Exported> extra;  // our hold, when the object was exported already
    {
        std::lock_guard guard(m_impl->lock);
        std::shared_ptr<Exported> existing;
        auto it = m_impl->byKey.find(key);
        if (it != m_impl->byKey.end()) {
            auto found = m_impl->exports.find(it->second);
            if (found != m_impl->exports.end() && !found->second->stopping &&
                (!found->second->stub || found->second->stub->connected))
                existing = found->second;
        }
        if (existing) {
            extra = made;
            made = existing;
        } else {
            made->oid = m_impl->next++;
            m_impl->exports[made->oid] = made;
            m_impl->byKey[key] = made->oid;
        }
        if (dest != 0)
            ++made->refs[dest];
        else
            made->pinned = true;
        oid = made->oid;
    }
    if (extra) Drop(extra);
    if (dest != 0) m_impl->Watch(dest);
    return S_OK;
}

HRESULT RemoteObjects::Publish(IUnknown* object, uint64_t& oid) {
    // A class object gets an export of its own, apart from any export of the same object.
    oid = 0;
    if (!StartMessageServer()) return E_FAIL;
    auto made = std::make_shared<Exported>();
    if (auto channel = StaChannel::Current()) {
        made->stub = channel->Export(object, IID_IUnknown, object, StaChannel::Hold::Strong);
        if (!made->stub) return CO_E_OBJNOTCONNECTED;
    } else {
        made->object = object;
    }
    made->pinned = true;
    std::lock_guard guard(m_impl->lock);
    made->oid = m_impl->next++;
    m_impl->exports[made->oid] = made;
    oid = made->oid;
    return S_OK;
}

void RemoteObjects::Withdraw(uint64_t oid) {
    std::shared_ptr<Exported> dropped;
    {
        std::lock_guard guard(m_impl->lock);
        auto it = m_impl->exports.find(oid);
        if (it == m_impl->exports.end()) return;
        it->second->pinned = false;
        it->second->stopping = true;
        if (!it->second->Held()) {
            dropped = it->second;
            m_impl->EraseLocked(dropped);
        }
    }
    if (dropped) Drop(dropped);
}

bool RemoteObjects::AddReference(uint64_t oid, DWORD dest) {
    {
        std::lock_guard guard(m_impl->lock);
        auto it = m_impl->exports.find(oid);
        if (it == m_impl->exports.end() || it->second->stopping) return false;
        ++it->second->refs[dest];
    }
    m_impl->Watch(dest);
    return true;
}

HRESULT RemoteObjects::Resolve(uint64_t oid, DWORD sender, REFIID iid, IUnknown** out) {
    *out = nullptr;
    std::shared_ptr<Exported> exported;
    Target target;
    {
        std::lock_guard guard(m_impl->lock);
        auto it = m_impl->exports.find(oid);
        if (it == m_impl->exports.end()) return RPC_E_DISCONNECTED;
        // A process names only objects that it was given.
        if (!it->second->refs.count(sender)) return RPC_E_INVALID_OBJREF;
        exported = it->second;
        target = TargetOf(*exported);
    }
    HRESULT hr = S_OK;
    if (!target.stub) {
        hr = target.object->QueryInterface(iid, reinterpret_cast<void**>(out));
    } else if (Stub& stub = *target.stub; stub.channel->OnOwnerThread()) {
        const CComPtr<IUnknown> identity = stub.Identity();
        hr = identity ? identity->QueryInterface(iid, reinterpret_cast<void**>(out)) : RPC_E_DISCONNECTED;
    } else if (const CComPtr<ProxyManager> manager = stub.channel->ManagerFor(target.stub)) {
        hr = manager->QueryInterface(iid, reinterpret_cast<void**>(out));
    } else {
        hr = RPC_E_DISCONNECTED;
    }
    // The reference that came with it is given back.
    std::shared_ptr<Exported> dropped;
    {
        std::lock_guard guard(m_impl->lock);
        auto held = exported->refs.find(sender);
        if (held != exported->refs.end() && --held->second <= 0) exported->refs.erase(held);
        if (!exported->Held() && m_impl->exports.count(oid)) {
            dropped = exported;
            m_impl->EraseLocked(dropped);
        }
    }
    target = Target{};  // let go of before the export is, so that Drop lets go of the last hold
    if (dropped) Drop(dropped);
    return hr;
}

void RemoteObjects::Disconnect(IUnknown* object) {
    CComPtr<IUnknown> identity;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return;
    std::vector<std::shared_ptr<Exported>> dropped;
    {
        std::lock_guard guard(m_impl->lock);
        for (auto& [oid, exported] : m_impl->exports)
            if (exported->key == identity && !exported->pinned) dropped.push_back(exported);
        for (auto& exported : dropped) m_impl->EraseLocked(exported);
    }
    identity.Release();
    for (auto& exported : dropped) Drop(exported);
}

void RemoteObjects::Serve(DWORD peer, const std::vector<BYTE>& request, std::vector<BYTE>& reply) {
    WireReader in(request);
    WireWriter out;
    const uint32_t magic = in.U32();
    const uint32_t op = in.U32();
    if (!in.Ok() || magic != kRemoteMagic) {
        out.I32(RPC_E_INVALID_DATA);
        out.U8(0);
        reply = std::move(out.Bytes());
        return;
    }
    if (op == kOpGetClassObject) {
        const CLSID clsid = in.Guid();
        uint64_t oid = 0;
        HRESULT hr = in.Ok() ? PublishedClassObject(clsid, oid) : RPC_E_INVALID_DATA;
        if (SUCCEEDED(hr) && !AddReference(oid, peer)) hr = CO_E_SERVER_STOPPING;
        out.I32(hr);
        out.U8(0);
        if (SUCCEEDED(hr)) {
            out.U32(static_cast<DWORD>(getpid()));
            out.U64(oid);
            out.Guid(IID_IUnknown);
        }
    } else if (op == kOpRelease) {
        const uint64_t oid = in.U64();
        const uint32_t count = in.U32();
        std::shared_ptr<Exported> dropped;
        if (in.Ok()) {
            std::lock_guard guard(m_impl->lock);
            auto it = m_impl->exports.find(oid);
            if (it != m_impl->exports.end()) {
                // A process gives back only what it holds.
                auto held = it->second->refs.find(peer);
                if (held != it->second->refs.end()) {
                    held->second -= std::min<long>(held->second, count);
                    if (held->second == 0) it->second->refs.erase(held);
                }
                if (!it->second->Held()) {
                    dropped = it->second;
                    m_impl->EraseLocked(dropped);
                }
            }
        }
        if (dropped) Drop(dropped);
        out.I32(S_OK);
        out.U8(0);
    } else if (op == kOpAddRef) {
        const uint64_t oid = in.U64();
        const uint32_t count = in.U32();
        HRESULT hr = in.Ok() && count > 0 && count < 0x10000 ? S_OK : RPC_E_INVALID_DATA;
        if (SUCCEEDED(hr)) {
            std::lock_guard guard(m_impl->lock);
            auto it = m_impl->exports.find(oid);
            // Only a holder adds references, so that none is made from nothing.
            if (it == m_impl->exports.end() || !it->second->refs.count(peer))
                hr = RPC_E_DISCONNECTED;
            else
                it->second->refs[peer] += count;
        }
        out.I32(hr);
        out.U8(0);
    } else if (op == kOpCall) {
        WireWriter body;
        const HRESULT hr = m_impl->Call(peer, in, body);
        out.I32(hr);
        out.Raw(body.Bytes().data(), body.Bytes().size());
    } else {
        out.I32(RPC_E_INVALID_DATA);
        out.U8(0);
    }
    reply = std::move(out.Bytes());
}

// Runs one call; `reply` gets the error information block and then what the method gives back.
HRESULT RemoteObjects::Impl::Call(DWORD peer, WireReader& in, WireWriter& reply) {
    const uint64_t oid = in.U64();
    // The interface the caller's proxy stands for is passed over: the method number alone
    // says which interface serves the call (a dual interface's calls run through IDispatch).
    in.Take(sizeof(IID));
    const uint32_t method = in.U32();
    auto noInfo = [&](HRESULT hr) {
        reply.U8(0);
        return hr;
    };
    if (!in.Ok()) return noInfo(RPC_E_INVALID_DATA);
    std::shared_ptr<Exported> exported;
    Target target;
    {
        std::lock_guard guard(lock);
        auto it = exports.find(oid);
        if (it == exports.end()) return noInfo(RPC_E_DISCONNECTED);
        if (it->second->stopping) return noInfo(CO_E_SERVER_STOPPING);
        // Only a process that holds a reference may call the object.
        if (!it->second->refs.count(peer)) return noInfo(E_ACCESSDENIED);
        exported = it->second;
        target = TargetOf(*exported);
    }
    WireWriter outs;
    WireWriter info;
    bool infoWritten = false;
    const HRESULT hr = RunOnObject(target, [&](IUnknown* identity) -> HRESULT {
        SetErrorInfo(0, nullptr);
        const InterfaceCalls* calls = CallsOf(method);
        if (!calls) return RPC_E_INVALID_DATA;
        CallContext call{method, peer, in, outs, lock, *exported};
        const HRESULT result = calls->serve(call, identity);
        if (FAILED(result)) {
            WriteErrorInfo(info);
            infoWritten = true;
        }
        return result;
    });
    if (!infoWritten) info.U8(0);
    reply.Raw(info.Bytes().data(), info.Bytes().size());
    if (SUCCEEDED(hr) || method == kInvoke || method == kGetIDsOfNames) reply.Raw(outs.Bytes().data(), outs.Bytes().size());
    return hr;
}

}  // namespace platform
