// CFolderIndexerResults: the music files of one indexing run, as IFolderIndexerResults.
#pragma once

#include <atomic>

#include "outside/folderindexer/FolderIndexerItem.h"

inline constexpr DispMember<IFolderIndexerResults> kFolderIndexerResultsMembers[] = {
    DispMethodRetval<&IFolderIndexerResults::Item>(L"Item", 0),
    DispMethodRetval<&IFolderIndexerResults::Count>(L"Count", 1),
};

class CFolderIndexerResults final : public IDispatchImpl<IFolderIndexerResults, kFolderIndexerResultsMembers> {
public:
    // One reference for the caller.
    explicit CFolderIndexerResults(CFolderIndexerItem::Files files) : m_files(std::move(files)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Item(LONG index, IFolderIndexerItem** item) override;
    HRESULT STDMETHODCALLTYPE Count(LONG* count) override;

private:
    ~CFolderIndexerResults() = default;

    std::atomic<ULONG> m_refs{1};
    CFolderIndexerItem::Files m_files;
};
