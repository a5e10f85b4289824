/*
 * Serves one run's list by position, making a new item object on each request.
 */
#include "outside/folderindexer/FolderIndexerResults.h"

#include <new>

HRESULT CFolderIndexerResults::Item(LONG index, IFolderIndexerItem** item) {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    // The sign is tested before the cast, which would turn -1 into a huge number. With three
    // files, 0 to 2 pass.
    if (index < 0 || static_cast<size_t>(index) >= m_files->size()) return E_INVALIDARG;
    *item = MakeComObject<CFolderIndexerItem>(m_files, static_cast<size_t>(index)).Detach();
    return *item ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFolderIndexerResults::Count(LONG* count) {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(m_files->size());
    return S_OK;
}
