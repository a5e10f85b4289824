#include "outside/folderindexer/FolderIndexerFactory.h"

#include "outside/folderindexer/FolderIndexer.h"

HRESULT CFolderIndexerFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    IFolderIndexer* indexer = nullptr;
    const HRESULT hr = CFolderIndexer::Create(&indexer);
    if (FAILED(hr)) return hr;
    const HRESULT asked = indexer->QueryInterface(riid, object);
    indexer->Release();
    return asked;
}

// The plug-in is never unloaded once it served a class object (its indexers run worker
// threads), so there is nothing to lock.
HRESULT CFolderIndexerFactory::LockServer(BOOL) { return S_OK; }
