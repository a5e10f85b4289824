/*
 * Answers each property of an item from its entry in the shared list, giving the caller a fresh
 * BSTR for every text.
 */
#include "outside/folderindexer/FolderIndexerItem.h"

namespace {

// An empty text still yields an allocated, zero-length BSTR, so a missing tag returns S_OK and
// null means only that memory ran out.
HRESULT Copy(const std::wstring& text, BSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *value ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CFolderIndexerItem::FileName(BSTR* value) { return Copy(File().fileName, value); }
HRESULT CFolderIndexerItem::Title(BSTR* value) { return Copy(File().title, value); }
HRESULT CFolderIndexerItem::Album(BSTR* value) { return Copy(File().album, value); }
HRESULT CFolderIndexerItem::Artist(BSTR* value) { return Copy(File().artist, value); }

HRESULT CFolderIndexerItem::Length(LONG* value) {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<LONG>(File().length);
    return S_OK;
}
