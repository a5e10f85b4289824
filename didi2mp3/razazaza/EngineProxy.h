// The proxy of IEngine for other threads of the program: the engine has no threading
// model and lives on the thread that made it (the UI thread), so a worker reaches it
// only through an interface marshalled on that thread (platform/com/Marshal.h). Every
// call runs on the engine's thread while the worker waits. Including this header
// registers the proxy in the including module.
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
