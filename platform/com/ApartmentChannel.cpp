/*
 * Carries interface calls from other threads to the single-threaded apartment that owns an object.
 * ExportInterface puts a stub and a proxy manager in front of the object; a call on an interface
 * proxy becomes a closure that StaChannel::Run sends to the owner's window, where ChannelProc
 * executes it. LocalizeInterface reverses the export once a proxy is back on the owning thread.
 * Stub state and the release queue change under the channel's lock, while the releases themselves
 * happen after it is dropped, because they can run object code that calls back in here.
 */
#include "platform/com/ApartmentChannel.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPointContainerProxy.h"
#include "platform/com/ConnectionPointProxy.h"
#include "platform/com/FactoryRegistry.h"
#include "platform/com/Proxy.h"
#include "platform/com/RemoteProxyManager.h"
#include "platform/kernel/Thread.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

constexpr UINT kCallMessage = WM_USER + 0x3C1;
constexpr UINT kReleaseMessage = WM_USER + 0x3C2;
constexpr wchar_t kWindowClass[] = L"DezoduComChannel";

// Private interface through which a proxy manager is recognised.
constexpr IID IID_ProxyManager = {0x8c2f7d1a, 0x4b6e, 0x4e0d, {0xa3, 0x5c, 0x71, 0x9e, 0x02, 0xd4, 0x6b, 0x38}};

// Lives on the sender's stack while SendMessageW waits. `ran` tells an executed call from one that
// met a closed channel or a vanished window; `result` alone cannot, as it starts out as S_OK.
struct ChannelCall {
    const std::function<HRESULT()>* work = nullptr;
    HRESULT result = S_OK;
    bool ran = false;
};

LRESULT CALLBACK ChannelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCallMessage) {
        auto* call = reinterpret_cast<ChannelCall*>(wParam);
        auto channel = StaChannel::Current();
        if (!channel || !channel->IsOpen()) return 0;
        // Work starts with the releases that other threads queued earlier already done.
        channel->ReleasePending();
        // An exception must not travel out through the window procedure, so it becomes a result
        // code; `ran` is still set, because the work did start.
        try {
            call->result = (*call->work)();
        } catch (...) {
            call->result = RPC_E_SERVERFAULT;
        }
        call->ran = true;
        return 0;
    }
    if (message == kReleaseMessage) {
        // Null once the apartment is being left; Close empties the queue itself in that case.
        if (auto channel = StaChannel::Current()) channel->ReleasePending();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterWindowClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ChannelProc;
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc);
    });
}

std::mutex& ChannelsLock() {
    // Allocated once and not deleted, so a thread that ends late, during static destruction, can
    // still lock it. Channels() and Factories() follow the same pattern.
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<DWORD, std::weak_ptr<StaChannel>>& Channels() {
    static auto* channels = new std::map<DWORD, std::weak_ptr<StaChannel>>;
    return *channels;
}

FactoryRegistry<ProxyFactory>& Factories() {
    // Made on the first call, so a static initialiser in another source file can register a
    // factory whichever file is initialised first.
    static auto* factories = new FactoryRegistry<ProxyFactory>;
    return *factories;
}

InterfaceProxyBase* MakeDispatchProxy(ProxyManager& manager, IUnknown* target) {
    return new InterfaceProxy<IDispatch>(manager, target);
}

// The class object proxy: objects it creates cross back as proxies too. Aggregation
// across threads is not possible.
class ClassFactoryProxy final : public InterfaceProxy<IClassFactory> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        CComPtr<IUnknown> made;  // on failure a proxy or an object of no apartment, released here
        const IID iid = riid;
        const HRESULT hr = Run([&](IClassFactory* factory) {
            HRESULT result = factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&made));
            // The export has to happen here, on the factory's thread, because ExportInterface ties
            // the object to the channel of the thread it runs on.
            if (SUCCEEDED(result) && made) result = ExportInterface(iid, &made.p);
            return result;
        });
        if (FAILED(hr)) return hr;
        // If the factory handed back an object of the caller's own apartment, the caller gets the
        // direct pointer in place of a proxy.
        LocalizeInterface(iid, &made.p);
        *object = made.Detach();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override { return Forward(&IClassFactory::LockServer, lock); }
};

InterfaceProxyBase* MakeClassFactoryProxy(ProxyManager& manager, IUnknown* target) {
    return new ClassFactoryProxy(manager, target);
}

template <class TProxy>
InterfaceProxyBase* MakeProxy(ProxyManager& manager, IUnknown* target) {
    return new TProxy(manager, target);
}

// Its static instance makes these registrations during initialisation. A proxy manager answers
// E_NOINTERFACE for an interface that has no registered factory.
struct BuiltInProxies {
    BuiltInProxies() {
        RegisterProxyFactory(IID_IDispatch, &MakeDispatchProxy);
        RegisterProxyFactory(IID_IClassFactory, &MakeClassFactoryProxy);
        RegisterProxyFactory(IID_IConnectionPointContainer, &MakeProxy<ConnectionPointContainerProxy>);
        RegisterProxyFactory(IID_IConnectionPoint, &MakeProxy<ConnectionPointProxy>);
    }
};
const BuiltInProxies g_builtInProxies;

// An [in, out] interface pointer: `with` takes the place of the caller's reference in
// `*slot`, which is released.
void ReplaceReference(IUnknown** slot, CComPtr<IUnknown> with) {
    // Takes over the old reference and lets it go at the end of the scope, after `*slot` has its
    // new value, so code run by that release does not find the old pointer there.
    const CComPtr<IUnknown> given = AdoptComPtr(*slot);
    *slot = with.Detach();
}

// The interface `iid` of a stub's object, for its own STA thread; CO_E_OBJNOTCONNECTED
// when the stub has let go of it.
HRESULT QueryStubOnOwner(Stub& stub, REFIID iid, IUnknown** out) {
    *out = nullptr;
    {
        // This scope must end before Identity() is called, since that locks the same non-recursive
        // mutex.
        std::lock_guard guard(stub.channel->lock);
        if (!stub.connected) return CO_E_OBJNOTCONNECTED;
        if (IUnknown* found = stub.FindLocked(iid)) return CComPtr<IUnknown>(found).CopyTo(out);
    }
    const CComPtr<IUnknown> identity = stub.Identity();
    if (!identity) return CO_E_OBJNOTCONNECTED;
    // Runs object code, hence without the lock; the reference in `identity` keeps the object alive
    // if the stub disconnects meanwhile.
    return identity->QueryInterface(iid, reinterpret_cast<void**>(out));
}

}  // namespace

IUnknown* Stub::FindLocked(REFIID iid) const {
    // Because identity answers for IID_IUnknown, that interface gets no entry of its own in
    // `interfaces`. The pointer returned here carries no added reference.
    if (iid == IID_IUnknown) return identity;
    for (const auto& [known, itf] : interfaces)
        if (known == iid) return itf;
    return nullptr;
}

CComPtr<IUnknown> Stub::Identity() const {
    std::lock_guard guard(channel->lock);
    if (!connected || !identity) return nullptr;
    return identity;
}

StaChannel::StaChannel(DWORD threadId) : m_threadId(threadId) {}

StaChannel::~StaChannel() {
    std::lock_guard guard(ChannelsLock());
    auto it = Channels().find(m_threadId);
    // Thread ids are reused: an entry that has not expired belongs to a newer channel under the
    // same id and must stay.
    if (it != Channels().end() && it->second.expired()) Channels().erase(it);
}

std::shared_ptr<StaChannel> StaChannel::Open() {
    RegisterWindowClass();
    auto channel = std::make_shared<StaChannel>(GetCurrentThreadId());
    // The window is made before the channel is listed, so OfThread does not hand out a channel
    // still waiting for it. If creation fails the channel still exists, but Run from another
    // thread returns RPC_E_DISCONNECTED.
    channel->m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    std::lock_guard guard(ChannelsLock());
    Channels()[channel->m_threadId] = channel;
    return channel;
}

std::shared_ptr<StaChannel> StaChannel::OfThread(DWORD threadId) {
    std::lock_guard guard(ChannelsLock());
    auto it = Channels().find(threadId);
    // An entry whose channel is already being destroyed yields null.
    return it == Channels().end() ? nullptr : it->second.lock();
}

bool StaChannel::OnOwnerThread() const { return GetCurrentThreadId() == m_threadId; }

bool StaChannel::IsOpen() {
    std::lock_guard guard(lock);
    return m_open;
}

HRESULT StaChannel::Run(const std::function<HRESULT()>& work) {
    // The direct path sends no message, and an exception from `work` reaches the caller here
    // instead of turning into RPC_E_SERVERFAULT.
    if (OnOwnerThread()) {
        ReleasePending();
        return work();
    }
    HWND window = nullptr;
    {
        std::lock_guard guard(lock);
        if (!m_open || !m_window) return RPC_E_DISCONNECTED;
        window = static_cast<HWND>(m_window);
    }
    ChannelCall call;
    call.work = &work;
    // Must be sent with the lock dropped: the owner takes it in IsOpen before running the work, so
    // holding it here would deadlock both threads.
    SendMessageW(window, kCallMessage, reinterpret_cast<WPARAM>(&call), 0);
    // What the call let go of in the caller's own apartment (say, the proxy of a sink that
    // was unadvised) is released before the call returns, while the caller's objects are
    // surely still there.
    if (auto own = Current()) own->ReleasePending();
    return call.ran ? call.result : RPC_E_DISCONNECTED;
}

void StaChannel::Close(bool threadEnding) {
    Doomed doomed;
    doomed.references = TakeClassObjectsOf(this);
    HWND window = nullptr;
    {
        std::lock_guard guard(lock);
        // Cleared in the same locked section that disconnects the stubs, so Export cannot add one
        // after the sweep.
        m_open = false;
        // Collected first because DisconnectLocked erases from m_stubs, which would break a loop
        // running over that map.
        std::vector<std::shared_ptr<Stub>> stubs;
        for (auto& [identity, weak] : m_stubs)
            if (auto stub = weak.lock()) stubs.push_back(std::move(stub));
        for (auto& stub : stubs)
            if (stub->connected) DisconnectLocked(*stub, doomed);
        m_stubs.clear();
        std::move(m_pending.begin(), m_pending.end(), std::back_inserter(doomed.references));
        m_pending.clear();
        window = static_cast<HWND>(m_window);
        m_window = nullptr;
    }
    // Released unlocked, since a destructor may drop proxies and come back into DropHolder. If the
    // window still exists, a call arriving now is answered without running, and its sender gets
    // RPC_E_DISCONNECTED.
    Dispose(doomed);
    {
        std::lock_guard guard(ChannelsLock());
        auto it = Channels().find(m_threadId);
        if (it != Channels().end() && it->second.lock().get() == this) Channels().erase(it);
    }
    // At the end of the thread its windows are gone already.
    if (!threadEnding && window) DestroyWindow(window);
}

std::shared_ptr<Stub> StaChannel::Export(IUnknown* object, REFIID iid, IUnknown* itf, Hold hold) {
    CComPtr<IUnknown> identity;  // released after the lock when the stub does not take it
    // COM requires an object to return the same IUnknown pointer whichever interface is asked, so
    // this pointer is the key of m_stubs: exporting an object through two interfaces gives one
    // stub with two entries.
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return nullptr;
    std::shared_ptr<Stub> stub;
    {
        std::lock_guard guard(lock);
        if (m_open) {
            auto it = m_stubs.find(identity);
            if (it != m_stubs.end()) stub = it->second.lock();
            // A disconnected stub is not revived. The object gets a new one, and holders of the
            // old one go on seeing it as disconnected.
            if (!stub || !stub->connected) {
                stub = std::make_shared<Stub>();
                stub->channel = shared_from_this();
                stub->identity = std::move(identity);
                // The key is read back from the stub because the local `identity` has just been
                // moved from.
                m_stubs[stub->identity] = stub;
            }
            if (!stub->FindLocked(iid)) stub->interfaces.emplace_back(iid, itf);
            if (hold == Hold::Strong)
                ++stub->strong;
            else
                ++stub->weak;
        }
    }
    return stub;
}

CComPtr<ProxyManager> StaChannel::ManagerFor(const std::shared_ptr<Stub>& stub) {
    std::lock_guard guard(lock);
    if (!stub->connected) return nullptr;
    // `stub->manager` is a bare pointer and may name a manager whose count has reached zero but
    // whose Release is still waiting for this lock. TryAddRef refuses that one, and a new manager
    // takes its place.
    if (stub->manager && stub->manager->TryAddRef()) return AdoptComPtr(stub->manager);
    auto manager = AdoptComPtr(new ProxyManager(stub));
    stub->manager = manager;
    // The manager counts as one strong holder however many references it has itself; its final
    // Release drops that one.
    ++stub->strong;
    return manager;
}

bool StaChannel::AddHolder(Stub& stub, Hold hold) {
    std::lock_guard guard(lock);
    if (!stub.connected) return false;
    if (hold == Hold::Strong)
        ++stub.strong;
    else
        ++stub.weak;
    return true;
}

void StaChannel::DropHolder(Stub& stub, Hold hold) {
    Doomed doomed;
    bool post = false;
    HWND window = nullptr;
    const bool owner = OnOwnerThread();
    {
        std::lock_guard guard(lock);
        if (hold == Hold::Strong)
            --stub.strong;
        else
            --stub.weak;
        // With strong 1 and weak 2, dropping the strong holder disconnects at once, although weak
        // is still 2. With strong 0 and weak 2, the first weak drop leaves 1 and keeps the object;
        // the second reaches 0 and disconnects.
        const bool unheld = stub.strong == 0 && (hold == Hold::Strong || stub.weak == 0);
        if (stub.connected && unheld) DisconnectLocked(stub, doomed);
        if (!owner && !doomed.references.empty()) {
            // Tested before the references are appended: a queue that already has entries has had
            // its message posted, so three drops in quick succession post one message and are
            // released together.
            post = m_pending.empty() && m_open && m_window;
            window = static_cast<HWND>(m_window);
            std::move(doomed.references.begin(), doomed.references.end(), std::back_inserter(m_pending));
            doomed.references.clear();
        }
    }
    // On the owner's thread the references go at once, but only after the lock is dropped.
    if (owner) Dispose(doomed);
    if (post) PostMessageW(window, kReleaseMessage, 0, 0);
}

void StaChannel::ReleasePending() {
    Doomed doomed;
    {
        std::lock_guard guard(lock);
        // Swapping leaves an empty queue, so a drop that arrives during Dispose posts a message of
        // its own, and a nested call here does not meet the same references twice.
        doomed.references.swap(m_pending);
    }
    Dispose(doomed);
}

void StaChannel::DisconnectLocked(Stub& stub, Doomed& doomed) {
    stub.connected = false;
    // The lookup comes before identity is moved out below, because identity is the key. The entry
    // is erased only if it still names this stub and not a newer one for the same object.
    auto it = m_stubs.find(stub.identity);
    if (it != m_stubs.end() && it->second.lock().get() == &stub) m_stubs.erase(it);
    if (stub.identity) doomed.references.push_back(std::move(stub.identity));
    for (auto& [iid, itf] : stub.interfaces) doomed.references.push_back(std::move(itf));
    stub.interfaces.clear();
}

void StaChannel::Dispose(Doomed& doomed) {
    doomed.references.clear();  // releases each
}

ProxyManager::ProxyManager(std::shared_ptr<Stub> stub) : m_stub(std::move(stub)) {}

ProxyManager::~ProxyManager() = default;

bool ProxyManager::TryAddRef() {
    ULONG count = m_refs.load();
    // A failed exchange reloads `count`, so each round tests the current value for zero before
    // trying again.
    while (count != 0)
        if (m_refs.compare_exchange_weak(count, count + 1)) return true;
    return false;
}

ULONG ProxyManager::AddRef() { return ++m_refs; }

ULONG ProxyManager::Release() {
    const ULONG left = --m_refs;
    if (left != 0) return left;
    StaChannel& channel = *m_stub->channel;
    {
        std::lock_guard guard(channel.lock);
        // ManagerFor may have installed a successor after the count reached zero; the comparison
        // leaves that one in place.
        if (m_stub->manager == this) m_stub->manager = nullptr;
    }
    // Needs the block above closed, as DropHolder takes the same lock. It also comes before
    // `delete this`, which gives up the manager's hold on the stub and, through it, on the
    // channel.
    channel.DropHolder(*m_stub, StaChannel::Hold::Strong);
    delete this;
    return 0;
}

HRESULT ProxyManager::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Both ids yield the same IUnknown pointer, and AsProxy relies on that when it casts back to
    // ProxyManager.
    if (riid == IID_IUnknown || riid == IID_ProxyManager) {
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    auto findProxy = [&]() -> IUnknown* {
        for (auto& [iid, proxy] : m_proxies)
            if (iid == riid) return proxy->Interface();
        return nullptr;
    };
    {
        std::lock_guard guard(m_lock);
        if (IUnknown* found = findProxy()) {
            AddRef();  // an interface proxy's references are the manager's
            *object = found;
            return S_OK;
        }
    }
    const ProxyFactory factory = FindProxyFactory(riid);
    if (!factory) return E_NOINTERFACE;
    StaChannel& channel = *m_stub->channel;
    IUnknown* target = nullptr;
    {
        std::lock_guard guard(channel.lock);
        if (!m_stub->connected) return RPC_E_DISCONNECTED;
        target = m_stub->FindLocked(riid);
    }
    if (!target) {
        const IID iid = riid;
        // The stub does not hold this interface yet, so the object must be asked on its own
        // thread. Neither lock is held across the call, which may come back to this manager.
        const HRESULT hr = channel.Run([&]() -> HRESULT {
            CComPtr<IUnknown> got;
            const HRESULT result = QueryStubOnOwner(*m_stub, iid, &got);
            if (FAILED(result)) return result;
            {
                std::lock_guard guard(channel.lock);
                // The object was queried without the lock, so the stub may have been disconnected,
                // or have gained this interface through another thread, in the meantime.
                if (!m_stub->connected) {
                    target = nullptr;
                } else if (IUnknown* known = m_stub->FindLocked(iid)) {
                    target = known;
                } else {
                    // The stub's entry owns the reference; `target` is only a bare copy of the
                    // pointer.
                    m_stub->interfaces.emplace_back(iid, got);
                    target = got;
                }
            }
            return target ? S_OK : RPC_E_DISCONNECTED;
        });
        if (FAILED(hr)) return hr;
    }
    std::unique_ptr<InterfaceProxyBase> made(factory(*this, target));
    // Two threads may both have missed the first lookup and built a proxy. The second one to get
    // here finds the other's entry, uses it and discards its own, so an interface keeps a single
    // proxy pointer.
    std::lock_guard guard(m_lock);
    IUnknown* found = findProxy();
    if (!found) {
        found = made->Interface();
        m_proxies.emplace_back(riid, std::move(made));
    }
    AddRef();
    *object = found;
    return S_OK;
}

CComPtr<ProxyManager> AsProxy(IUnknown* object) {
    void* manager = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_ProxyManager, &manager)) || !manager) return nullptr;
    // Undoes the cast made in ProxyManager::QueryInterface and takes over the reference it added.
    return AdoptComPtr(static_cast<ProxyManager*>(static_cast<IUnknown*>(manager)));
}

HRESULT InterfaceProxyBase::ManagerQueryInterface(REFIID riid, void** object) {
    return m_manager.QueryInterface(riid, object);
}
ULONG InterfaceProxyBase::ManagerAddRef() { return m_manager.AddRef(); }
ULONG InterfaceProxyBase::ManagerRelease() { return m_manager.Release(); }

HRESULT InterfaceProxyBase::RunOnOwner(const std::function<HRESULT()>& work) {
    Stub& stub = *m_manager.StubOf();
    return stub.channel->Run([&]() -> HRESULT {
        // Tested on the owner's thread because the stub may have been disconnected while the call
        // waited. References are released on this same thread, so the object cannot go between
        // this test and the start of the work.
        if (!stub.connected) return RPC_E_DISCONNECTED;
        return work();
    });
}

void RegisterProxyFactory(REFIID iid, ProxyFactory factory) { Factories().Register(iid, factory); }

void UnregisterProxyFactory(REFIID iid, ProxyFactory factory) { Factories().Unregister(iid, factory); }

ProxyFactory FindProxyFactory(REFIID iid) { return Factories().Find(iid); }

void RegisterDispatchInterfaceProxy(REFIID iid) { RegisterProxyFactory(iid, &MakeDispatchProxy); }

void UnregisterDispatchInterfaceProxy(REFIID iid) { UnregisterProxyFactory(iid, &MakeDispatchProxy); }

// An interface is recognised by its registered factory. IID_IDispatch is registered with the same
// one, so it has to be ruled out by name.
bool IsDispatchInterface(REFIID iid) { return iid != IID_IDispatch && FindProxyFactory(iid) == &MakeDispatchProxy; }

HRESULT ExportInterface(REFIID iid, IUnknown** object) {
    if (!object) return E_POINTER;
    IUnknown* original = *object;
    if (!original) return S_OK;
    // A proxy can already be called from other threads, so it is passed on without a second layer.
    if (AsProxy(original)) return S_OK;
    // A proxy of another process's object may be called from any thread.
    DWORD pid = 0;
    uint64_t oid = 0;
    if (AsRemoteProxy(original, pid, oid)) return S_OK;
    auto channel = StaChannel::Current();
    if (!channel) return S_OK;
    auto stub = channel->Export(original, iid, original, StaChannel::Hold::Strong);
    if (!stub) return S_OK;  // the apartment is ending: hand the object over as it is
    const CComPtr<ProxyManager> manager = channel->ManagerFor(stub);
    // For a newly exported object the strong count goes 1 in Export, 2 in ManagerFor and back to 1
    // here. Dropping this holder before the manager existed would bring it to 0 and disconnect the
    // stub.
    channel->DropHolder(*stub, StaChannel::Hold::Strong);  // the manager holds it from here
    CComPtr<IUnknown> proxy;
    const HRESULT hr = manager ? manager->QueryInterface(iid, reinterpret_cast<void**>(&proxy)) : CO_E_OBJNOTCONNECTED;
    // Also done on failure: `proxy` is then empty, so the caller's slot becomes null and the
    // original reference is still released.
    ReplaceReference(object, std::move(proxy));
    return hr;
}

void LocalizeInterface(REFIID iid, IUnknown** object) {
    if (!object || !*object) return;
    const CComPtr<ProxyManager> manager = AsProxy(*object);
    if (!manager) return;
    Stub& stub = *manager->StubOf();
    // On any other thread the proxy stays, since that is how such a thread must reach the object.
    if (stub.channel->OnOwnerThread()) {
        CComPtr<IUnknown> real;
        // If the stub has let go of the object the proxy remains, and calls forwarded through it
        // return RPC_E_DISCONNECTED.
        if (SUCCEEDED(QueryStubOnOwner(stub, iid, &real)) && real) ReplaceReference(object, std::move(real));
    }
}

HRESULT ExportVariant(VARIANT* value) {
    if (!value) return S_OK;
    HRESULT hr = S_OK;
    if (value->vt == VT_UNKNOWN) {
        hr = ExportInterface(IID_IUnknown, &value->punkVal);
    } else if (value->vt == VT_DISPATCH) {
        auto* itf = static_cast<IUnknown*>(static_cast<void*>(value->pdispVal));
        hr = ExportInterface(IID_IDispatch, &itf);
        // Written back because ExportInterface may have put a proxy, or null, into the local
        // `itf`.
        value->pdispVal = static_cast<IDispatch*>(static_cast<void*>(itf));
    }
    // The slot holds null after a failed export, so the type is reset to keep anyone from treating
    // it as an object.
    if (FAILED(hr)) value->vt = VT_EMPTY;
    return hr;
}

void LocalizeVariant(VARIANT* value) {
    if (!value) return;
    if (value->vt == VT_UNKNOWN) {
        LocalizeInterface(IID_IUnknown, &value->punkVal);
    } else if (value->vt == VT_DISPATCH) {
        auto* itf = static_cast<IUnknown*>(static_cast<void*>(value->pdispVal));
        LocalizeInterface(IID_IDispatch, &itf);
        value->pdispVal = static_cast<IDispatch*>(static_cast<void*>(itf));
    }
}

// Arguments are copied and exported on the caller's thread, localised and cleared on the target's;
// the result is exported there and localised back here.
HRESULT ForwardInvoke(const std::function<HRESULT(const std::function<HRESULT()>&)>& run, IDispatch* target,
                      DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) {
    if (params && params->cArgs && !params->rgvarg) return E_INVALIDARG;
    const UINT count = params ? params->cArgs : 0;
    std::vector<VARIANT> args(count);
    // Initialised up front so clearAll can run over the whole array at any point: if the second of
    // three copies fails, the third is already a valid empty VARIANT.
    for (auto& arg : args) VariantInit(&arg);
    auto clearAll = [&] {
        for (auto& arg : args) VariantClear(&arg);
    };
    for (UINT i = 0; i < count; ++i) {
        // Exporting the copy leaves the caller's own VARIANTs with their original pointers.
        HRESULT hr = VariantCopy(&args[i], &params->rgvarg[i]);
        if (SUCCEEDED(hr)) hr = ExportVariant(&args[i]);
        if (FAILED(hr)) {
            clearAll();
            return hr;
        }
    }
    DISPPARAMS copy{args.data(), params ? params->rgdispidNamedArgs : nullptr, count,
                    params ? params->cNamedArgs : 0};
    const IID iid = riid;
    bool ran = false;
    bool filled = false;
    const HRESULT hr = run([&]() -> HRESULT {
        ran = true;
        for (auto& arg : args) LocalizeVariant(&arg);
        HRESULT r = target->Invoke(id, iid, locale, flags, params ? &copy : nullptr, result, exception, argError);
        clearAll();  // the arguments' objects are released on their own thread
        if (SUCCEEDED(r) && result) {
            filled = true;
            // Done while still on the target's thread, whose channel the returned object has to be
            // tied to.
            const HRESULT crossed = ExportVariant(result);
            if (FAILED(crossed)) r = crossed;
        }
        return r;
    });
    // The work did not start, for example because the channel had closed, so its own clearAll was
    // not reached.
    if (!ran) clearAll();
    // After a failed export the result is VT_EMPTY and this does nothing.
    if (filled) LocalizeVariant(result);
    return hr;
}

}  // namespace platform
