// CItemMoniker: the item moniker that CreateItemMoniker makes.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/Moniker.h"

namespace platform {

class CItemMoniker final : public IMoniker {
public:
    CItemMoniker(std::wstring delimiter, std::wstring item);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) override;
    HRESULT STDMETHODCALLTYPE Hash(DWORD* hash) override;
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

private:
    ~CItemMoniker() = default;

    std::atomic<ULONG> m_refs{1};
    std::wstring m_delimiter;
    std::wstring m_item;
    std::wstring m_folded;  // the item with ASCII letters raised, for IsEqual and Hash
};

}  // namespace platform
