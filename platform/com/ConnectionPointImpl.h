// CConnectionPointImpl: one connection point, embedded in the object that fires the
// events. Its references are the object's (AddRef and Release go to the container).
// Sinks are kept and called in connection order; cookies start at 1 and are never reused.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"

class CConnectionPointImpl : public IConnectionPoint {
public:
    CConnectionPointImpl(IConnectionPointContainer* container, REFIID iid);
    ~CConnectionPointImpl();
    CConnectionPointImpl(const CConnectionPointImpl&) = delete;
    CConnectionPointImpl& operator=(const CConnectionPointImpl&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // E_POINTER for a null sink or cookie; CONNECT_E_CANNOTCONNECT when the sink does not
    // answer the point's interface (the cookie is then 0).
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected.
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    // The connections of this moment, in connection order.
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

    REFIID Interface() const { return m_iid; }

    // Walks the sinks in connection order (a walk must run to its end, as FireDispatch
    // does): starting at `index` (0 first), gives the next connected sink (the point's
    // interface, referenced) and advances `index`; false at the end. The sink that `sink`
    // held is released first, outside the lock. The list is locked only while a sink is
    // fetched, so sinks may advise and unadvise while events are fired: a sink that leaves
    // before its turn is not called, one that joins is called in its turn.
    bool NextSink(size_t& index, CComPtr<IUnknown>& sink);

    // Fires a dispinterface event: for each sink in connection order, IDispatch::Invoke with
    // `id`, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD and `args` (given in declaration
    // order, passed reversed); the result is cleared, no exception information is asked for.
    // Returns the HRESULT of the last sink called, S_OK when there is none.
    HRESULT FireDispatch(DISPID id, const VARIANT* args = nullptr, UINT count = 0);

private:
    struct Connection {
        DWORD cookie;
        CComPtr<IUnknown> sink;  // null once unadvised
    };
    void CompactLocked();

    IConnectionPointContainer* m_container;
    IID m_iid;
    std::mutex m_lock;
    std::vector<Connection> m_connections;
    DWORD m_nextCookie = 1;
    int m_walks = 0;  // NextSink walks in progress; slots move only when none is
};
