/*
 * Finds class objects and creates instances from them, trying this process's own registrations
 * first, then a plug-in library, then a local server program. Two process-wide tables hold the
 * state, each under its own lock: the loaded plug-ins and the registered class objects. Objects
 * that belong to a single-threaded apartment are fetched on that apartment's thread and handed
 * over as an exported interface. Registrations for other processes also have a remote export and a
 * published class entry, which are kept in step with the table when objects are registered,
 * suspended, resumed or revoked.
 */
#include "platform/com/Activation.h"

#include <dlfcn.h>
#include <wchar.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/ApartmentChannel.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/GuidText.h"
#include "platform/com/LocalServer.h"
#include "platform/com/RemoteObjects.h"
#include "platform/com/RemoteProxyManager.h"
#include "platform/com/Proxy.h"
#include "platform/com/TaskMem.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT (*)();

// One dlopened plug-in; the function pointers are valid only until its handle is closed.
struct LoadedServer {
    std::string path;
    void* handle = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    // Null when the plug-in lacks the export; such a plug-in is never unloaded.
    CanUnloadNowFn canUnloadNow = nullptr;
};

// The lock is recursive because a plug-in may activate another class on the same thread while it
// is being asked.
struct Servers {
    std::recursive_mutex lock;  // held while a plug-in is asked, so it cannot be unloaded meanwhile
    std::vector<std::unique_ptr<LoadedServer>> loaded;
};

// Allocated once and never deleted, so it stays usable while static objects are destroyed at exit.
Servers& InprocServers() {
    static auto* servers = new Servers;
    return *servers;
}

// One CoRegisterClassObject call; the same CLSID may have several entries, told apart by cookie.
struct RegisteredClass {
    DWORD cookie = 0;
    CLSID clsid{};
    CComPtr<IUnknown> object;
    DWORD context = 0;
    DWORD flags = 0;
    bool suspended = false;
    // Set by local lookups and by PublishedClassObject alike, so a single-use object serves one
    // request in total.
    bool used = false;
    std::shared_ptr<platform::StaChannel> channel;  // the registering thread's STA, if any
    uint64_t remoteOid = 0;  // the export that other processes reach (CLSCTX_LOCAL_SERVER)
};

struct ClassTable {
    std::mutex lock;
    std::vector<RegisteredClass> classes;
    // Starts at 1 so that cookie 0 can mean "none".
    DWORD nextCookie = 1;
};

ClassTable& Registered() {
    static auto* table = new ClassTable;
    return *table;
}

// Runs `get` (which fills an interface `riid` of the calling thread) on the channel's
// thread and gives the calling thread its own view of the result.
HRESULT GetThrough(platform::StaChannel& channel, REFIID riid, LPVOID* object,
                   const std::function<HRESULT(IUnknown**)>& get) {
    CComPtr<IUnknown> made;
    const IID iid = riid;
    // The interface is exported on the thread that owns it, and localized below on the calling
    // thread.
    const HRESULT hr = channel.Run([&]() -> HRESULT {
        HRESULT result = get(&made);
        if (SUCCEEDED(result) && made) result = platform::ExportInterface(iid, &made.p);
        return result;
    });
    if (FAILED(hr)) return hr;
    platform::LocalizeInterface(iid, &made.p);
    *object = made.Detach();
    return hr;
}

// The first matching entry in registration order wins. Once `found` is true the result is final,
// even if it is a failure.
HRESULT FromRegisteredObject(REFCLSID clsid, DWORD context, REFIID riid, LPVOID* object, bool& found) {
    ClassTable& table = Registered();
    DWORD cookie = 0;
    std::shared_ptr<platform::StaChannel> channel;
    CComPtr<IUnknown> direct;
    {
        // Held for the lookup only; QueryInterface runs the object's own code, which could call
        // back into this table.
        std::lock_guard guard(table.lock);
        for (auto& entry : table.classes) {
            // One shared context bit is enough: a request for CLSCTX_INPROC (0x3) misses an entry
            // registered for CLSCTX_LOCAL_SERVER (0x4), while CLSCTX_ALL (0x17) matches it.
            if (!(entry.clsid == clsid) || !(entry.context & context) || entry.suspended) continue;
            // REGCLS_SINGLEUSE is 0, so it is compared for equality; a bit test could not detect
            // it.
            if (entry.flags == REGCLS_SINGLEUSE && entry.used) continue;
            entry.used = true;
            cookie = entry.cookie;
            channel = entry.channel;
            // For an object of another apartment no reference is taken here, as that would call
            // AddRef on the wrong thread.
            if (!channel || channel->OnOwnerThread()) direct = entry.object;
            break;
        }
    }
    found = cookie != 0;
    if (!found) return REGDB_E_CLASSNOTREG;
    if (direct) return direct->QueryInterface(riid, object);
    return GetThrough(*channel, riid, object, [&](IUnknown** out) -> HRESULT {
        CComPtr<IUnknown> registered;
        {
            std::lock_guard guard(table.lock);
            // Looks the entry up again by cookie, now on the owner's thread. A newer registration
            // of the same class has another cookie and is not picked up by mistake.
            for (auto& entry : table.classes)
                if (entry.cookie == cookie) registered = entry.object;
        }
        if (!registered) return REGDB_E_CLASSNOTREG;  // revoked meanwhile
        return registered->QueryInterface(riid, reinterpret_cast<void**>(out));
    });
}

// Loads the plug-in on first use and finds it by exact path afterwards, so two spellings of one
// path make two entries.
HRESULT FromInprocServer(const std::wstring& path, REFCLSID clsid, REFIID riid, LPVOID* object) {
    const std::string file = platform::WideToUtf8(path);
    // Only an absolute path: a bare name would be looked for along the library search path.
    if (file.empty() || file.front() != '/') return CO_E_DLLNOTFOUND;
    Servers& servers = InprocServers();
    // Stays held through the DllGetClassObject call at the end, which keeps CoFreeUnusedLibraries
    // on other threads from closing the library under it.
    std::lock_guard guard(servers.lock);
    LoadedServer* server = nullptr;
    for (auto& loaded : servers.loaded)
        if (loaded->path == file) server = loaded.get();
    if (!server) {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return CO_E_DLLNOTFOUND;
        auto made = std::make_unique<LoadedServer>();
        made->path = file;
        made->handle = handle;
        made->getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        made->canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        // The library is closed again and not recorded, so a later request tries to load it anew.
        if (!made->getClassObject) {
            dlclose(handle);
            return CO_E_ERRORINDLL;
        }
        server = made.get();
        servers.loaded.push_back(std::move(made));
    }
    return server->getClassObject(clsid, riid, object);
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (serverInfo) return E_INVALIDARG;
    if (!(context & CLSCTX_ALL)) return E_INVALIDARG;

    bool found = false;
    HRESULT hr = FromRegisteredObject(clsid, context, riid, object, found);
    // A registered object that refuses `riid` ends the search; the registry is not tried as a
    // fallback.
    if (found) return hr;

    platform::ClassServers servers;
    if (!platform::ReadClassServers(clsid, servers)) return REGDB_E_CLASSNOTREG;
    if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) && !servers.inprocServer.empty()) {
        // A missing, empty or "Single" threading model all bind the class to the main apartment;
        // the comparison ignores case.
        const bool mainApartment = !servers.hasThreadingModel || servers.threadingModel.empty() ||
                                   wcscasecmp(servers.threadingModel.c_str(), L"Single") == 0;
        const DWORD mainSta = platform::MainStaThreadId();
        // With no main apartment, or when already on its thread, the plug-in is called directly
        // below. The same happens if the thread no longer has a channel.
        if (mainApartment && mainSta != 0 && mainSta != GetCurrentThreadId()) {
            if (auto channel = platform::StaChannel::OfThread(mainSta)) {
                const std::wstring path = servers.inprocServer;
                const CLSID id = clsid;
                const IID iid = riid;
                return GetThrough(*channel, riid, object, [&](IUnknown** out) {
                    return FromInprocServer(path, id, iid, reinterpret_cast<LPVOID*>(out));
                });
            }
        }
        return FromInprocServer(servers.inprocServer, clsid, riid, object);
    }
    // Reached when in-process activation was not asked for or no plug-in is registered; a plug-in
    // that fails to load does not lead here.
    if ((context & CLSCTX_LOCAL_SERVER) && !servers.localServer.empty())
        return platform::LocalServerClassObject(clsid, servers.localServer, riid, object);
    return REGDB_E_CLASSNOTREG;
}

// Only a proxy's "server is gone" results are retried, at most three attempts in all; the last
// result is returned.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    HRESULT hr = S_OK;
    // A local server that is stopping refuses the request, or has ended before it came;
    // the next attempt starts a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Scoped to one attempt, so the old proxy is released before the class object is asked for
        // again.
        CComPtr<IClassFactory> factory;
        hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
        if (FAILED(hr)) return hr;
        hr = factory->CreateInstance(outer, riid, object);
        DWORD pid = 0;
        uint64_t oid = 0;
        // An in-process factory that returns one of these codes is not retried, as no new server
        // would be started for it.
        const bool remote = platform::AsRemoteProxy(factory, pid, oid);
        if (!remote || (hr != CO_E_SERVER_STOPPING && hr != RPC_S_SERVER_UNAVAILABLE && hr != RPC_E_SERVER_DIED))
            return hr;
    }
    return hr;
}

// The export and class entry are made before the table is locked, so a failure there leaves no row
// behind.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD context, DWORD flags, LPDWORD cookie) {
    if (!cookie || !object) return E_INVALIDARG;
    *cookie = 0;
    // The allowed flags add up to 7, so a value such as 8 is refused.
    if (!(context & CLSCTX_ALL) || (flags & ~DWORD{REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE | REGCLS_SUSPENDED}))
        return E_INVALIDARG;
    RegisteredClass entry;
    entry.clsid = clsid;
    entry.object = object;
    entry.context = context;
    // Suspension is kept apart from the use mode: flags of 4 are stored as mode 0, single use,
    // with `suspended` true.
    entry.flags = flags & ~REGCLS_SUSPENDED;
    entry.suspended = (flags & REGCLS_SUSPENDED) != 0;
    // Null when the registering thread has no single-threaded apartment; the object is then given
    // directly to callers on any thread.
    entry.channel = platform::StaChannel::Current();
    if (context & CLSCTX_LOCAL_SERVER) {
        const HRESULT hr = platform::RemoteObjects::Instance().Publish(object, entry.remoteOid);
        if (FAILED(hr)) return hr;
        // A suspended object is exported already, but its class entry waits for
        // CoResumeClassObjects.
        if (!entry.suspended) {
            const HRESULT published = platform::PublishClassEntry(clsid);
            if (FAILED(published)) {
                // Undoes the export, which would otherwise remain with no cookie to revoke it by.
                platform::RemoteObjects::Instance().Withdraw(entry.remoteOid);
                return published;
            }
        }
    }
    ClassTable& table = Registered();
    std::lock_guard guard(table.lock);
    entry.cookie = table.nextCookie++;
    *cookie = entry.cookie;
    table.classes.push_back(std::move(entry));
    return S_OK;
}

namespace {

// Ends what other processes reach of a withdrawn registration. Table lock not held.
void WithdrawRemote(const RegisteredClass& entry) {
    // Zero means the object was never offered to other processes.
    if (!entry.remoteOid) return;
    platform::RemoteObjects::Instance().Withdraw(entry.remoteOid);
    bool another = false;
    {
        ClassTable& table = Registered();
        std::lock_guard guard(table.lock);
        // The withdrawn entry has already left the table, so this finds only other live
        // registrations. With two for one CLSID, revoking the first keeps the class entry and
        // revoking the second removes it.
        for (const auto& other : table.classes)
            if (other.clsid == entry.clsid && other.remoteOid && !other.suspended) another = true;
    }
    if (!another) platform::RemoveClassEntry(entry.clsid);
}

}  // namespace

HRESULT CoRevokeClassObject(DWORD cookie) {
    RegisteredClass revoked;
    {
        ClassTable& table = Registered();
        std::lock_guard guard(table.lock);
        for (auto it = table.classes.begin(); it != table.classes.end(); ++it) {
            if (it->cookie != cookie) continue;
            // Returns before anything is moved, so the registration stays intact for its own
            // thread to revoke.
            if (it->channel && !it->channel->OnOwnerThread()) return RPC_E_WRONG_THREAD;
            revoked = std::move(*it);
            table.classes.erase(it);
            break;
        }
    }
    // Null means no cookie matched, since registration refuses null objects.
    if (!revoked.object) return CO_E_OBJNOTREG;
    WithdrawRemote(revoked);
    // Released with the table unlocked: the final release may run a destructor that calls back
    // into these functions, and the mutex is not recursive.
    revoked.object.Release();
    return S_OK;
}

// Collects the classes under the lock and publishes them after it. A failure does not stop the
// rest; the last failure is returned, and the objects stay resumed in this process.
HRESULT CoResumeClassObjects() {
    std::vector<CLSID> publish;
    {
        ClassTable& table = Registered();
        std::lock_guard guard(table.lock);
        for (auto& entry : table.classes) {
            if (entry.suspended && entry.remoteOid) publish.push_back(entry.clsid);
            entry.suspended = false;
        }
    }
    HRESULT hr = S_OK;
    for (const CLSID& clsid : publish) {
        const HRESULT published = platform::PublishClassEntry(clsid);
        if (FAILED(published)) hr = published;
    }
    return hr;
}

// Each entry is suspended in this pass, so class entries can be removed without looking for other
// live registrations.
HRESULT CoSuspendClassObjects() {
    std::vector<CLSID> hide;
    {
        ClassTable& table = Registered();
        std::lock_guard guard(table.lock);
        for (auto& entry : table.classes) {
            if (!entry.suspended && entry.remoteOid) hide.push_back(entry.clsid);
            entry.suspended = true;
        }
    }
    for (const CLSID& clsid : hide) platform::RemoveClassEntry(clsid);
    return S_OK;
}

// Cuts remote references only; a registration of the object stays in the class table.
HRESULT CoDisconnectObject(LPUNKNOWN object, DWORD reserved) {
    if (!object || reserved) return E_INVALIDARG;
    platform::RemoteObjects::Instance().Disconnect(object);
    return S_OK;
}

void CoFreeUnusedLibraries() {
    Servers& servers = InprocServers();
    std::lock_guard guard(servers.lock);
    // The plug-in is asked and closed under one hold of the lock, so no other thread can fetch a
    // class object from it in between.
    std::erase_if(servers.loaded, [](const std::unique_ptr<LoadedServer>& server) {
        if (!server->canUnloadNow || server->canUnloadNow() != S_OK) return false;
        dlclose(server->handle);
        return true;
    });
}

// Both arguments are ignored, so unloading happens at once and not after the requested delay.
void CoFreeUnusedLibrariesEx(DWORD, DWORD) { CoFreeUnusedLibraries(); }

// For example, if "App" has no CLSID key but its CurVer says "App.2", the second step reads
// "App.2\CLSID".
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    std::wstring name = progId;
    // CurVer may lead on to another program id; a few steps at most, so a loop cannot hang.
    for (int step = 0; step < 4; ++step) {
        // A backslash would make the name reach into a subkey instead of naming a program id.
        if (name.empty() || name.find(L'\\') != std::wstring::npos) return CO_E_CLASSSTRING;
        std::wstring text;
        // A CLSID value that exists but cannot be parsed ends the search; CurVer is not tried.
        if (platform::ReadClassesRootString(name + L"\\CLSID", nullptr, text))
            return platform::ParseGuid(text.c_str(), *clsid) ? S_OK : CO_E_CLASSSTRING;
        std::wstring next;
        if (!platform::ReadClassesRootString(name + L"\\CurVer", nullptr, next) || next == name) break;
        name = std::move(next);
    }
    return CO_E_CLASSSTRING;
}

// On success the caller owns the block and frees it with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::wstring value;
    if (!platform::ReadClassesRootString(L"CLSID\\" + platform::GuidString(clsid) + L"\\ProgID", nullptr, value) ||
        value.empty())
        return REGDB_E_CLASSNOTREG;
    // One extra character for the terminator: "App.1" has 5 characters and needs room for 6.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    std::wmemcpy(copy, value.c_str(), value.size() + 1);
    *progId = copy;
    return S_OK;
}

namespace platform {

// Withdraws the registrations made through this channel and hands their references to the caller,
// so the final releases happen outside the table lock.
std::vector<CComPtr<IUnknown>> TakeClassObjectsOf(const StaChannel* channel) {
    std::vector<CComPtr<IUnknown>> taken;
    std::vector<RegisteredClass> withdrawn;
    {
        ClassTable& table = Registered();
        std::lock_guard guard(table.lock);
        std::erase_if(table.classes, [&](RegisteredClass& entry) {
            if (entry.channel.get() != channel) return false;
            taken.push_back(std::move(entry.object));
            withdrawn.push_back(std::move(entry));
            return true;
        });
    }
    // Only the CLSID and export id are needed here, so it does not matter that the object has been
    // moved out. It must follow the locked block, because WithdrawRemote takes the same lock.
    for (const auto& entry : withdrawn) WithdrawRemote(entry);
    return taken;
}

// Gives the export id of the first registration still on offer to other processes, or
// CO_E_SERVER_STOPPING, one of the results on which CoCreateInstance tries again.
HRESULT PublishedClassObject(REFCLSID clsid, uint64_t& oid) {
    oid = 0;
    bool singleUseTaken = false;
    {
        ClassTable& table = Registered();
        std::lock_guard guard(table.lock);
        for (auto& entry : table.classes) {
            if (!(entry.clsid == clsid) || !entry.remoteOid || entry.suspended) continue;
            if (entry.flags == REGCLS_SINGLEUSE) {
                if (entry.used) continue;
                // Marked under the lock, so two simultaneous requests cannot both receive a
                // single-use object.
                entry.used = true;
                singleUseTaken = true;
            }
            oid = entry.remoteOid;
            break;
        }
    }
    if (!oid) return CO_E_SERVER_STOPPING;
    // A class object for one use is not offered again: the next client starts a new server.
    if (singleUseTaken) platform::RemoveClassEntry(clsid);
    return S_OK;
}

// Counts distinct paths loaded through FromInprocServer; waits while another thread is asking a
// plug-in.
int LoadedInprocServers() {
    Servers& servers = InprocServers();
    std::lock_guard guard(servers.lock);
    return static_cast<int>(servers.loaded.size());
}

}  // namespace platform
