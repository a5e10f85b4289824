// CItemMoniker: the item moniker that CreateItemMoniker makes.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/Moniker.h"

namespace platform {

// Holds a delimiter and an item set at construction, plus a folded copy of the item for comparing
// and hashing. Field order matters: the constructor moves the item into m_item and then folds
// m_item, so m_folded must stay declared after it. The private destructor leaves deletion to
// reference counting.
class CItemMoniker final : public ComObject<ComInterface<IMoniker, IID_IMoniker, IID_IPersist>> {
public:
    CItemMoniker(std::wstring delimiter, std::wstring item);

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) override;
    HRESULT STDMETHODCALLTYPE Hash(DWORD* hash) override;
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

private:
    ~CItemMoniker() = default;

    std::wstring m_delimiter;
    std::wstring m_item;
    std::wstring m_folded;  // the item with ASCII letters raised, for IsEqual and Hash
};

}  // namespace platform
