// Proxies for interfaces that cross to another thread (see Marshal.h), and how to write
// one for an interface of this system.
//
// IUnknown, IDispatch, IClassFactory, IConnectionPointContainer and IConnectionPoint have
// proxies already; so have dispinterfaces (event interfaces) registered with
// RegisterDispatchInterfaceProxy or DispatchInterfaceProxyRegistration, whose calls all go
// through IDispatch::Invoke. A proxy answers QueryInterface by asking the object: it hands
// out a proxy for every interface the object has and a proxy exists for, and E_NOINTERFACE
// for any other. A sink advised through a connection point proxy gets the events on the
// advising thread (see ConnectionPointProxy.h). A dual or custom interface gets its proxy from a class
// written with InterfaceProxy<I>: one override per method of the interface, each
// forwarding the call with Forward. Forward runs the method on the object's owner
// thread while the caller waits and carries the arguments over:
//  - plain values (numbers, BSTRs, pointers to numbers or BSTRs, structures) pass as they
//    are: both threads share the process's memory, and the caller waits;
//  - VARIANT (an [in] value, copied for the call) and VARIANT* (an [out] value the callee
//    fills) are converted when they hold an interface;
//  - interface pointers must be marked with their IID: InInterface(pointer, iid) for an
//    [in] interface, OutInterface(address, iid) for an [out] one. An unmarked interface
//    pointer does not compile.
// IDispatch's four methods are forwarded by InterfaceProxy itself when I derives from
// IDispatch. Register the proxy class once per program, e.g. in the header that declares
// the interface (a module that is unloaded takes its registration with it):
//
//   class CRecordsProxy final : public platform::InterfaceProxy<IRecords> {
//   public:
//       using InterfaceProxy::InterfaceProxy;
//       HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
//           return Forward(&IRecords::get_Count, count);
//       }
//       HRESULT STDMETHODCALLTYPE Item(LONG index, IRecord** record) override {
//           return Forward(&IRecords::Item, index, platform::OutInterface(record, IID_IRecord));
//       }
//       HRESULT STDMETHODCALLTYPE Add(IRecord* record) override {
//           return Forward(&IRecords::Add, platform::InInterface(record, IID_IRecord));
//       }
//   };
//   inline const platform::ProxyRegistration<CRecordsProxy> g_recordsProxy{IID_IRecords};
//
// A method may also run any closure on the owner thread with Run(work), where work
// receives the object's interface pointer (owner thread only) and returns an HRESULT;
// interfaces it hands across must then go through ExportInterface (on the thread that
// owns them) and LocalizeInterface (on the receiving thread) itself.
// A call through a proxy whose owner's apartment has ended answers RPC_E_DISCONNECTED
// and leaves its [out] interfaces null.
// These proxies serve other threads of this process only; objects of another process (a
// local server) are reached through the proxies of DualProxy.h, whose calls carry their
// arguments as bytes.
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Marshal.h"

namespace platform {

class ProxyManager;

// Makes the calling thread's interface pointer usable on any thread: an object of the
// calling thread's STA is replaced by a proxy; proxies and objects of no STA stay.
// `*object` holds one reference before and after; on failure it is released and null.
HRESULT ExportInterface(REFIID iid, IUnknown** object);
// The reverse, on the receiving thread: a proxy for an object of the calling thread's
// own STA is replaced by the object itself. Never fails; `*object` may stay a proxy.
void LocalizeInterface(REFIID iid, IUnknown** object);
// Both steps for a VARIANT holding VT_UNKNOWN or VT_DISPATCH (nothing for other types).
HRESULT ExportVariant(VARIANT* value);
void LocalizeVariant(VARIANT* value);

// Base of every interface proxy: the link to its proxy manager and to the object's
// interface on the owner thread.
class InterfaceProxyBase {
public:
    InterfaceProxyBase(ProxyManager& manager, IUnknown* target) : m_manager(manager), m_target(target) {}
    virtual ~InterfaceProxyBase() = default;
    InterfaceProxyBase(const InterfaceProxyBase&) = delete;
    InterfaceProxyBase& operator=(const InterfaceProxyBase&) = delete;

    // This proxy as the interface it stands for.
    virtual IUnknown* Interface() = 0;

protected:
    HRESULT ManagerQueryInterface(REFIID riid, void** object);
    ULONG ManagerAddRef();
    ULONG ManagerRelease();
    // Runs `work` on the owner thread: RPC_E_DISCONNECTED when the owner's apartment has
    // ended, else the work's result.
    HRESULT RunOnOwner(const std::function<HRESULT()>& work);

    ProxyManager& m_manager;
    IUnknown* const m_target;  // use on the owner thread only
};

using ProxyFactory = InterfaceProxyBase* (*)(ProxyManager& manager, IUnknown* target);

// Registers a proxy for an interface; the latest registration for an IID is used.
void RegisterProxyFactory(REFIID iid, ProxyFactory factory);
void UnregisterProxyFactory(REFIID iid, ProxyFactory factory);
ProxyFactory FindProxyFactory(REFIID iid);
// A dispinterface (an interface whose methods are IDispatch's): proxied through Invoke.
void RegisterDispatchInterfaceProxy(REFIID iid);
// Removes the latest registration made with RegisterDispatchInterfaceProxy for `iid`.
void UnregisterDispatchInterfaceProxy(REFIID iid);
// Whether `iid` was registered with RegisterDispatchInterfaceProxy.
bool IsDispatchInterface(REFIID iid);

// Registers TProxy (a class built on InterfaceProxy) for `iid` while it lives.
template <class TProxy>
class ProxyRegistration {
public:
    explicit ProxyRegistration(REFIID iid) : m_iid(iid) { RegisterProxyFactory(iid, &Make); }
    ~ProxyRegistration() { UnregisterProxyFactory(m_iid, &Make); }
    ProxyRegistration(const ProxyRegistration&) = delete;
    ProxyRegistration& operator=(const ProxyRegistration&) = delete;

private:
    static InterfaceProxyBase* Make(ProxyManager& manager, IUnknown* target) { return new TProxy(manager, target); }
    IID m_iid;
};

// Registers a dispinterface (e.g. an event interface whose sinks are advised from other
// threads) with RegisterDispatchInterfaceProxy while it lives.
class DispatchInterfaceProxyRegistration {
public:
    explicit DispatchInterfaceProxyRegistration(REFIID iid) : m_iid(iid) { RegisterDispatchInterfaceProxy(iid); }
    ~DispatchInterfaceProxyRegistration() { UnregisterDispatchInterfaceProxy(m_iid); }
    DispatchInterfaceProxyRegistration(const DispatchInterfaceProxyRegistration&) = delete;
    DispatchInterfaceProxyRegistration& operator=(const DispatchInterfaceProxyRegistration&) = delete;

private:
    IID m_iid;
};

// Argument markers for Forward.
template <class T>
struct InInterfaceArg {
    T* pointer;
    IID iid;
};
template <class T>
struct OutInterfaceArg {
    T** address;
    IID iid;
};
template <class T>
InInterfaceArg<T> InInterface(T* pointer, REFIID iid) {
    return {pointer, iid};
}
template <class T>
OutInterfaceArg<T> OutInterface(T** address, REFIID iid) {
    return {address, iid};
}

namespace proxy {

template <class T>
constexpr bool kIsInterfacePointer =
    std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_cv_t<std::remove_pointer_t<T>>>;
template <class T>
constexpr bool kIsInterfacePointerPointer = std::is_pointer_v<T> && kIsInterfacePointer<std::remove_pointer_t<T>>;

// How one argument crosses: Prepare on the caller's thread, Enter and Leave around the
// call on the owner thread, Finish on the caller's thread (also when the call never ran).
// A failing Leave (an out interface that cannot cross) becomes the call's result.
template <class A>
struct Arg {
    static_assert(!kIsInterfacePointer<A> && !kIsInterfacePointerPointer<A>,
                  "mark interface arguments with platform::InInterface or platform::OutInterface");
    A value;
    HRESULT Prepare() { return S_OK; }
    void Enter() {}
    A Value() { return value; }
    HRESULT Leave(bool) { return S_OK; }
    void Finish(HRESULT) {}
};

template <class T>
struct Arg<InInterfaceArg<T>> {
    InInterfaceArg<T> value;
    CComPtr<IUnknown> crossing{};  // usable on the owner thread after Enter
    HRESULT Prepare() {
        if (!value.pointer) return S_OK;
        crossing = value.pointer;
        return ExportInterface(value.iid, &crossing.p);
    }
    void Enter() { LocalizeInterface(value.iid, &crossing.p); }
    // `crossing` is the interface `iid` itself (export and localize keep the IID).
    T* Value() { return static_cast<T*>(static_cast<void*>(crossing.p)); }
    HRESULT Leave(bool) {
        crossing.Release();  // on the owner thread
        return S_OK;
    }
    void Finish(HRESULT) { crossing.Release(); }  // the call never ran
};

// An interface pointer as IUnknown (every interface's vtable starts with IUnknown's).
template <class T>
IUnknown** AsUnknownAddress(T** address) {
    return static_cast<IUnknown**>(static_cast<void*>(address));
}

template <class T>
struct Arg<OutInterfaceArg<T>> {
    OutInterfaceArg<T> value;
    CComPtr<T> result{};
    HRESULT Prepare() {
        if (value.address) *value.address = nullptr;
        return S_OK;
    }
    void Enter() {}
    T** Value() { return value.address ? &result : nullptr; }
    HRESULT Leave(bool succeeded) {
        if (!result) return S_OK;
        if (!succeeded) {  // a failed call hands out nothing
            result.Release();
            return S_OK;
        }
        return ExportInterface(value.iid, AsUnknownAddress(&result.p));
    }
    void Finish(HRESULT) {
        if (!value.address) {
            result.Release();
            return;
        }
        LocalizeInterface(value.iid, AsUnknownAddress(&result.p));
        *value.address = result.Detach();
    }
};

template <>
struct Arg<VARIANT> {
    VARIANT value;
    VARIANT crossing{};
    bool copied = false;
    HRESULT Prepare() {
        VariantInit(&crossing);
        HRESULT hr = VariantCopy(&crossing, &value);
        if (SUCCEEDED(hr)) hr = ExportVariant(&crossing);
        copied = SUCCEEDED(hr);
        return hr;
    }
    void Enter() { LocalizeVariant(&crossing); }
    VARIANT Value() { return crossing; }
    HRESULT Leave(bool) {
        VariantClear(&crossing);
        return S_OK;
    }
    void Finish(HRESULT) { VariantClear(&crossing); }
};

// A VARIANT* is an [out] value that the callee fills.
template <>
struct Arg<VARIANT*> {
    VARIANT* value;
    bool filled = false;
    HRESULT Prepare() { return S_OK; }
    void Enter() {}
    VARIANT* Value() { return value; }
    HRESULT Leave(bool succeeded) {
        if (!value || !succeeded) return S_OK;
        filled = true;
        return ExportVariant(value);
    }
    void Finish(HRESULT) {
        if (filled) LocalizeVariant(value);
    }
};

}  // namespace proxy

// The core of an interface proxy for I.
template <class I>
class InterfaceProxyCore : public I, public InterfaceProxyBase {
public:
    InterfaceProxyCore(ProxyManager& manager, IUnknown* target) : InterfaceProxyBase(manager, target) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return ManagerQueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ManagerAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ManagerRelease(); }
    IUnknown* Interface() override { return static_cast<I*>(this); }

protected:
    // The object's interface; owner thread only.
    I* Target() const { return static_cast<I*>(static_cast<void*>(m_target)); }

    // Runs `work(Target())` on the owner thread.
    template <class Work>
    HRESULT Run(Work&& work) {
        return RunOnOwner([&]() -> HRESULT { return work(Target()); });
    }

    // Calls `method` of the object on the owner thread with the arguments carried over.
    template <class C, class... P, class... A>
    HRESULT Forward(HRESULT (STDMETHODCALLTYPE C::*method)(P...), A... args) {
        static_assert(std::is_base_of_v<C, I>, "the method belongs to another interface");
        static_assert(sizeof...(P) == sizeof...(A), "wrong number of arguments");
        std::tuple<proxy::Arg<A>...> adapters{proxy::Arg<A>{args}...};
        HRESULT hr = S_OK;
        std::apply([&](auto&... a) { (void)((SUCCEEDED(hr = a.Prepare())) && ...); }, adapters);
        if (SUCCEEDED(hr)) {
            hr = RunOnOwner([&]() -> HRESULT {
                std::apply([](auto&... a) { (a.Enter(), ...); }, adapters);
                HRESULT result = std::apply(
                    [&](auto&... a) { return (static_cast<C*>(Target())->*method)(static_cast<P>(a.Value())...); },
                    adapters);
                HRESULT left = S_OK;
                const bool succeeded = SUCCEEDED(result);
                std::apply(
                    [&](auto&... a) {
                        auto keep = [&](HRESULT h) {
                            if (FAILED(h) && SUCCEEDED(left)) left = h;
                        };
                        (keep(a.Leave(succeeded)), ...);
                    },
                    adapters);
                return FAILED(left) && succeeded ? left : result;
            });
        }
        std::apply([&](auto&... a) { (a.Finish(hr), ...); }, adapters);
        return hr;
    }
};

// Interface proxies; the IDispatch part is forwarded here for interfaces built on it.
template <class I>
class InterfaceProxy : public InterfaceProxyCore<I> {
public:
    using InterfaceProxyCore<I>::InterfaceProxyCore;
};

// The IDispatch methods of a proxy, carried through Invoke. No object of this system has
// type information: GetTypeInfo answers DISP_E_BADINDEX without a call.
HRESULT ForwardInvoke(const std::function<HRESULT(const std::function<HRESULT()>&)>& run, IDispatch* target, DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError);

template <class I>
    requires std::is_base_of_v<IDispatch, I>
class InterfaceProxy<I> : public InterfaceProxyCore<I> {
public:
    using InterfaceProxyCore<I>::InterfaceProxyCore;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return this->Forward(&IDispatch::GetTypeInfoCount, count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        return platform::NoTypeInfo(info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return this->Forward(&IDispatch::GetIDsOfNames, riid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        return ForwardInvoke(
            [this](const std::function<HRESULT()>& work) { return this->RunOnOwner(work); },
            static_cast<IDispatch*>(this->Target()), id, riid, locale, flags, params, result, exception, argError);
    }
};

}  // namespace platform
