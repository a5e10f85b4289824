#include "outside/folderindexer/FolderIndexerResults.h"

#include <new>

HRESULT CFolderIndexerResults::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IFolderIndexerResults) {
        *object = static_cast<IFolderIndexerResults*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CFolderIndexerResults::Release() {
    const ULONG count = --m_refs;
    if (count == 0) delete this;
    return count;
}

HRESULT CFolderIndexerResults::Item(LONG index, IFolderIndexerItem** item) {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_files->size()) return E_INVALIDARG;
    *item = new (std::nothrow) CFolderIndexerItem(m_files, static_cast<size_t>(index));
    return *item ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFolderIndexerResults::Count(LONG* count) {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(m_files->size());
    return S_OK;
}
