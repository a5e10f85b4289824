// CFolderIndexerItem: one music file of an indexing run, as IFolderIndexerItem.
#pragma once

#include <memory>
#include <vector>

#include "outside/folderindexer/FolderIndexerInterfaces.h"
#include "outside/folderindexer/IndexedFile.h"
#include "platform/com/ComObject.h"
#include "platform/com/IDispatchImpl.h"

// Late-bound callers reach the members by these names and ids, so changing either breaks them.
inline constexpr DispMember<IFolderIndexerItem> kFolderIndexerItemMembers[] = {
    DispMethodRetval<&IFolderIndexerItem::FileName>(L"FileName", 1),
    DispMethodRetval<&IFolderIndexerItem::Length>(L"Length", 2),
    DispMethodRetval<&IFolderIndexerItem::Title>(L"Title", 3),
    DispMethodRetval<&IFolderIndexerItem::Album>(L"Album", 4),
    DispMethodRetval<&IFolderIndexerItem::Artist>(L"Artist", 5),
};

// Shares the whole list instead of copying its entry, so an item stays readable after its results
// object is released or the indexer is reset.
class CFolderIndexerItem final
    : public ComObject<ComInterface<IDispatchImpl<IFolderIndexerItem, kFolderIndexerItemMembers>, IID_IFolderIndexerItem,
                                    IID_IDispatch>> {
public:
    using Files = std::shared_ptr<const std::vector<IndexedFile>>;
    // Stands for files->at(index); one reference for the caller.
    CFolderIndexerItem(Files files, size_t index) : m_files(std::move(files)), m_index(index) {}

    HRESULT STDMETHODCALLTYPE FileName(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE Length(LONG* value) override;
    HRESULT STDMETHODCALLTYPE Title(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE Album(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE Artist(BSTR* value) override;

private:
    // Private, so an item cannot live on the stack or be deleted from outside; its reference count
    // ends it.
    ~CFolderIndexerItem() = default;
    // No bounds check here: CFolderIndexerResults::Item has checked the index, and the list never
    // changes afterwards.
    const IndexedFile& File() const { return (*m_files)[m_index]; }

    // Keeps alive the entry that File() refers to.
    Files m_files;
    size_t m_index;
};
