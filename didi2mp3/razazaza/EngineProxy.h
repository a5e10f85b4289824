// The proxy of IEngine for other threads of the program. The engine has no threading
// model: it is made in the program's main apartment (the first thread to enter a
// single-threaded apartment), which need not be its client's thread, and any other
// thread reaches it only through a proxy (platform/com/Marshal.h); every call runs on
// the engine's thread while the caller waits. A client on another thread advises its
// _IEngineEvents sink through the connection point proxies, and the events then run on
// the client's thread. Including this header registers the proxies (and _IEngineEvents
// as a dispinterface) in the including module.
#pragma once

#include "didi2mp3/razazaza/Razazaza.h"
#include "didi2mp3/razazaza/RecordsProxy.h"
#include "platform/com/Proxy.h"

class CEngineProxy final : public platform::InterfaceProxy<IEngine> {
public:
    using InterfaceProxy::InterfaceProxy;
    HRESULT STDMETHODCALLTYPE put_IndexFolder(BSTR folder) override { return Forward(&IEngine::put_IndexFolder, folder); }
    HRESULT STDMETHODCALLTYPE get_IndexFolder(BSTR* folder) override { return Forward(&IEngine::get_IndexFolder, folder); }
    HRESULT STDMETHODCALLTYPE put_LibraryFilePath(BSTR path) override {
        return Forward(&IEngine::put_LibraryFilePath, path);
    }
    HRESULT STDMETHODCALLTYPE get_LibraryFilePath(BSTR* path) override {
        return Forward(&IEngine::get_LibraryFilePath, path);
    }
    HRESULT STDMETHODCALLTYPE get_Records(IRecords** records) override {
        return Forward(&IEngine::get_Records, platform::OutInterface(records, IID_IRecords));
    }
};
inline const platform::ProxyRegistration<CEngineProxy> g_engineProxy{IID_IEngine};
inline const platform::DispatchInterfaceProxyRegistration g_engineEventsProxy{DIID__IEngineEvents};
