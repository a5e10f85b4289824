// CFolderIndexerResults: the music files of one indexing run, as IFolderIndexerResults.
#pragma once

#include "outside/folderindexer/FolderIndexerItem.h"

// Id 0 is the COM default member (DISPID_VALUE), so script can write results(0) for
// results.Item(0).
inline constexpr DispMember<IFolderIndexerResults> kFolderIndexerResultsMembers[] = {
    DispMethodRetval<&IFolderIndexerResults::Item>(L"Item", 0),
    DispMethodRetval<&IFolderIndexerResults::Count>(L"Count", 1),
};

// A snapshot: a later Start or Reset gives the indexer another list and leaves this one as it was,
// so Count and the valid indexes stay fixed.
class CFolderIndexerResults final
    : public ComObject<ComInterface<IDispatchImpl<IFolderIndexerResults, kFolderIndexerResultsMembers>,
                                    IID_IFolderIndexerResults, IID_IDispatch>> {
public:
    // One reference for the caller.
    explicit CFolderIndexerResults(CFolderIndexerItem::Files files) : m_files(std::move(files)) {}

    HRESULT STDMETHODCALLTYPE Item(LONG index, IFolderIndexerItem** item) override;
    HRESULT STDMETHODCALLTYPE Count(LONG* count) override;

private:
    ~CFolderIndexerResults() = default;

    // Never null, since the indexer always holds a list, if only an empty one; Item and Count rely
    // on that.
    CFolderIndexerItem::Files m_files;
};
