/*
 * Keeps the sinks of one event interface and calls them on behalf of the container. Advise appends
 * the interface pointer that the sink returned, Unadvise empties its slot, and FireDispatch steps
 * through the slots with NextSink. One mutex guards the list, the cookie counter and the count of
 * walks. A sink's QueryInterface and Invoke run outside that mutex, so a sink may call back into
 * the point.
 */
#include "platform/com/ConnectionPointImpl.h"

#include <algorithm>
#include <utility>

#include "platform/com/ComEnumSnapshot.h"

namespace {

struct ConnectionItem {
    CComPtr<IUnknown> sink;
    DWORD cookie;
};

struct ConnectionCopy {
    static HRESULT Copy(CONNECTDATA* dest, const ConnectionItem& source) {
        dest->dwCookie = source.cookie;
        return source.sink.CopyTo(&dest->pUnk);
    }
    // Takes back the reference that Copy handed out.
    static void Destroy(CONNECTDATA* item) { AdoptComPtr(std::exchange(item->pUnk, nullptr)).Release(); }
};

using ConnectionEnum =
    CComEnumSnapshot<IEnumConnections, IID_IEnumConnections, CONNECTDATA, ConnectionItem, ConnectionCopy>;

}  // namespace

// The container pointer is kept without AddRef: the point's own references count on the container,
// so a counted one would keep it alive for ever.
CConnectionPointImpl::CConnectionPointImpl(IConnectionPointContainer* container, REFIID iid)
    : m_container(container), m_iid(iid) {}

CConnectionPointImpl::~CConnectionPointImpl() = default;

HRESULT CConnectionPointImpl::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

ULONG CConnectionPointImpl::AddRef() { return m_container->AddRef(); }

ULONG CConnectionPointImpl::Release() { return m_container->Release(); }

HRESULT CConnectionPointImpl::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT CConnectionPointImpl::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    // The temporary takes one reference and drops it again; the one added by CopyTo is the
    // caller's to release.
    return CComPtr<IConnectionPointContainer>(m_container).CopyTo(container);
}

HRESULT CConnectionPointImpl::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie) *cookie = 0;
    if (!sink || !cookie) return E_POINTER;
    CComPtr<IUnknown> itf;
    if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&itf))) || !itf) return CONNECT_E_CANNOTCONNECT;
    std::lock_guard guard(m_lock);
    CompactLocked();
    *cookie = m_nextCookie++;
    // A sink advised twice gets two slots with different cookies and is called twice per event.
    m_connections.push_back({*cookie, std::move(itf)});
    return S_OK;
}

HRESULT CConnectionPointImpl::Unadvise(DWORD cookie) {
    CComPtr<IUnknown> released;  // released after the lock: the sink may call back
    {
        std::lock_guard guard(m_lock);
        // A slot emptied during a walk keeps its cookie until compaction; without the test for a
        // sink, a second Unadvise of that cookie would succeed.
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [cookie](const Connection& c) { return c.sink && c.cookie == cookie; });
        if (cookie == 0 || it == m_connections.end()) return CONNECT_E_NOCONNECTION;
        released = std::move(it->sink);
        CompactLocked();
    }
    return S_OK;
}

HRESULT CConnectionPointImpl::EnumConnections(IEnumConnections** connections) {
    if (!connections) return E_POINTER;
    *connections = nullptr;
    std::vector<ConnectionItem> items;
    {
        std::lock_guard guard(m_lock);
        for (const auto& c : m_connections)
            if (c.sink) items.push_back({c.sink, c.cookie});
    }
    return ConnectionEnum::Create(std::move(items), m_container, connections);
}

void CConnectionPointImpl::CompactLocked() {
    // Erasing during a walk would make it skip a sink: with index 2, removing slot 0 moves the
    // sink in slot 2 to slot 1.
    if (m_walks != 0) return;
    std::erase_if(m_connections, [](const Connection& c) { return !c.sink; });
}

bool CConnectionPointImpl::NextSink(size_t& index, CComPtr<IUnknown>& sink) {
    sink.Release();  // before the lock: it may be the last reference, and the sink may call back
    std::lock_guard guard(m_lock);
    // Index 0 marks a walk's first call, as returning a sink leaves index at 1 or more. A walk
    // abandoned before false is returned keeps the count up and stops compaction for good.
    if (index == 0) ++m_walks;
    while (index < m_connections.size()) {
        const auto& c = m_connections[index++];
        if (c.sink) {
            sink = c.sink;
            return true;
        }
    }
    --m_walks;
    CompactLocked();
    return false;
}

HRESULT CConnectionPointImpl::FireDispatch(DISPID id, const VARIANT* args, UINT count) {
    // Null args count as none, whatever count says. The copies are shallow and not cleared here,
    // so the caller still owns the contents. With three arguments, args[2] lands in reversed[0].
    std::vector<VARIANT> reversed(args ? count : 0);
    for (UINT i = 0; i < reversed.size(); ++i) reversed[i] = args[count - 1 - i];
    HRESULT last = S_OK;
    size_t index = 0;
    CComPtr<IUnknown> sink;
    while (NextSink(index, sink)) {
        // The cast is valid only if the point's interface derives from IDispatch, because Advise
        // stored the pointer the sink gave for that interface.
        auto* dispatch = static_cast<IDispatch*>(static_cast<IUnknown*>(sink));
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        last = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
    }
    // An earlier sink's failure is lost when a later one succeeds.
    return last;
}
