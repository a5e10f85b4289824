// The folder indexer plug-in's exports: its one class, FolderIndexer, registered for
// every threading model (the indexer does its work on a thread of its own).
#include "outside/folderindexer/FolderIndexerFactory.h"
#include "outside/folderindexer/FolderIndexerInterfaces.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/InprocServer.h"

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    return GetSingleClassObject<CFolderIndexerFactory>(clsid, CLSID_FolderIndexer, riid, object);
}

// Indexers may still have their worker threads running in this library: it stays loaded.
HRESULT DllCanUnloadNow() { return S_FALSE; }

HRESULT DllRegisterServer() {
    return platform::RegisterInprocClass(CLSID_FolderIndexer, L"FolderIndexer Class", L"Both",
                                         reinterpret_cast<const void*>(&DllRegisterServer));
}

HRESULT DllUnregisterServer() { return platform::UnregisterClassKey(CLSID_FolderIndexer); }
