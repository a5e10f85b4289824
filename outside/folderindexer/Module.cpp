// The folder indexer plug-in's exports: its one class, FolderIndexer, registered for
// every threading model (the indexer does its work on a thread of its own).
#include <new>

#include "outside/folderindexer/FolderIndexerFactory.h"
#include "outside/folderindexer/FolderIndexerInterfaces.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/InprocServer.h"

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_FolderIndexer) return CLASS_E_CLASSNOTAVAILABLE;
    CFolderIndexerFactory* factory = new (std::nothrow) CFolderIndexerFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

// Indexers may still have their worker threads running in this library: it stays loaded.
HRESULT DllCanUnloadNow() { return S_FALSE; }

HRESULT DllRegisterServer() {
    const std::wstring path = platform::ModulePathOfAddress(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return SELFREG_E_CLASS;
    platform::ClassRegistration registration;
    registration.clsid = CLSID_FolderIndexer;
    registration.description = L"FolderIndexer Class";
    registration.inprocServer = path;
    registration.threadingModel = L"Both";
    return platform::RegisterClassKey(registration);
}

HRESULT DllUnregisterServer() { return platform::UnregisterClassKey(CLSID_FolderIndexer); }
