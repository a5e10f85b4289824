// Internals of calls between apartments. Program code never includes this header.
//
// Every thread in a single-threaded apartment (STA) has a StaChannel: a hidden
// message-only window on that thread. Another thread runs work on the STA thread by
// sending the window a message; the sender waits for the reply and meanwhile serves
// messages sent to its own thread, and the STA thread runs the work whenever it looks at
// its queue (GetMessage, PeekMessage, a message wait, a nested loop, or while it waits
// for the reply of its own SendMessage or call to another apartment). When the apartment
// ends (last CoUninitialize, or the thread ends) the channel closes: calls that have not
// run fail with RPC_E_DISCONNECTED, and the references that other threads held through
// it are released on the STA thread.
//
// A Stub is one object of an STA that other threads reach: it holds references to the
// object's identity and to each interface handed out, on behalf of its holders. Strong
// holders (proxy managers, normal and table-strong marshal data) and weak ones
// (table-weak marshal data) are counted; when the strong count falls to zero, or the
// weak count does while there is no strong holder, the stub lets go of the object and
// every weak marshal data of it becomes unusable. References are only released on the
// STA thread: a count that falls on another thread queues the release and posts a
// message to the channel's window (handled when the thread dispatches it, serves a call,
// or leaves the apartment).
//
// A ProxyManager is the proxy identity of one stub, shared by every other thread; its
// interface proxies (one per interface) forward each call as work run on the STA
// thread. Objects of the multithreaded apartment, and of threads in no apartment, are
// handed to other threads as they are.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace platform {

class StaChannel;
class ProxyManager;
class InterfaceProxyBase;

struct Stub {
    std::shared_ptr<StaChannel> channel;  // set when the stub is made, constant after
    // Guarded by the channel's lock. The references are let go of on the STA thread only:
    // DisconnectLocked moves them out to be released there.
    CComPtr<IUnknown> identity;
    std::vector<std::pair<IID, CComPtr<IUnknown>>> interfaces;
    int strong = 0;
    int weak = 0;
    ProxyManager* manager = nullptr;
    // Written under the channel's lock; read without it by callers that only look.
    std::atomic<bool> connected{true};

    // The object's interface that the stub holds, or null. Channel lock held.
    IUnknown* FindLocked(REFIID iid) const;
    // The object's identity with a reference of the caller's own, taken under the channel's
    // lock; null once the stub has let go of the object.
    CComPtr<IUnknown> Identity() const;
};

class StaChannel : public std::enable_shared_from_this<StaChannel> {
public:
    enum class Hold { Strong, Weak };

    // On the thread entering its STA: makes the thread's channel.
    static std::shared_ptr<StaChannel> Open();
    // The calling thread's channel, or null when it is in no STA.
    static std::shared_ptr<StaChannel> Current();
    // The channel of an STA thread, or null.
    static std::shared_ptr<StaChannel> OfThread(DWORD threadId);

    explicit StaChannel(DWORD threadId);
    ~StaChannel();

    DWORD ThreadId() const { return m_threadId; }
    bool OnOwnerThread() const;
    bool IsOpen();

    // Runs `work` on the STA thread and returns its result; directly when called there.
    // References of the calling thread's own apartment that the work let go of are released
    // before it returns.
    HRESULT Run(const std::function<HRESULT()>& work);
    // On the STA thread, when its apartment ends: releases every stub's references.
    // `threadEnding`: the thread is ending and its window is already gone.
    void Close(bool threadEnding);

    // On the STA thread: the stub of `object` (any interface of it), holding `itf` for
    // `iid`, with one holder of the given kind added.
    std::shared_ptr<Stub> Export(IUnknown* object, REFIID iid, IUnknown* itf, Hold hold);
    // The stub's proxy manager with a new reference, made when there is none; null when
    // the stub has let go of its object.
    CComPtr<ProxyManager> ManagerFor(const std::shared_ptr<Stub>& stub);
    // Adds a holder; false when the stub has let go of its object.
    bool AddHolder(Stub& stub, Hold hold);
    // Removes a holder (from any thread).
    void DropHolder(Stub& stub, Hold hold);
    // Runs the releases queued from other threads (STA thread only).
    void ReleasePending();

    std::mutex lock;

private:
    // References to release on the STA thread, outside the lock.
    struct Doomed {
        std::vector<CComPtr<IUnknown>> references;
    };
    void DisconnectLocked(Stub& stub, Doomed& doomed);
    void Dispose(Doomed& doomed);

    const DWORD m_threadId;
    void* m_window = nullptr;  // HWND; guarded by `lock`
    bool m_open = true;        // guarded by `lock`
    std::unordered_map<IUnknown*, std::weak_ptr<Stub>> m_stubs;  // guarded by `lock`
    std::vector<CComPtr<IUnknown>> m_pending;  // references to release on the STA thread; guarded by `lock`
};

// The proxy identity of one stub; its IUnknown is the identity every other thread sees.
class ProxyManager final : public IUnknown {
public:
    explicit ProxyManager(std::shared_ptr<Stub> stub);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // AddRef unless the count has already fallen to zero.
    bool TryAddRef();

    const std::shared_ptr<Stub>& StubOf() const { return m_stub; }

private:
    ~ProxyManager();

    std::atomic<ULONG> m_refs{1};
    const std::shared_ptr<Stub> m_stub;
    std::mutex m_lock;
    std::vector<std::pair<IID, std::unique_ptr<InterfaceProxyBase>>> m_proxies;  // guarded by `m_lock`
};

// The proxy manager behind `object`, or null when it is no proxy.
CComPtr<ProxyManager> AsProxy(IUnknown* object);

// Withdraws the class objects that the apartment of `channel` registered and hands over
// their references (released by the caller, on the apartment's thread).
std::vector<CComPtr<IUnknown>> TakeClassObjectsOf(const StaChannel* channel);

}  // namespace platform
