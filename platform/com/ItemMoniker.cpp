/*
 * Implements item monikers, which pair a delimiter with an item name. The constructor folds the
 * item once, and IsEqual and Hash both use that folded copy, so equal monikers hash alike. Binding
 * is not implemented, and GetDisplayName joins the two strings as they were given.
 */
#include "platform/com/ItemMoniker.h"

#include <cwchar>
#include <new>

#include "platform/com/TaskMem.h"
#include "platform/kernel/NotImplemented.h"

namespace platform {
namespace {

// Changes only a to z, whatever the locale: "item1" becomes "ITEM1", while accented letters keep
// their case.
std::wstring FoldAscii(const std::wstring& text) {
    std::wstring folded = text;
    for (wchar_t& c : folded)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return folded;
}

}  // namespace

CItemMoniker::CItemMoniker(std::wstring delimiter, std::wstring item)
    : m_delimiter(std::move(delimiter)), m_item(std::move(item)), m_folded(FoldAscii(m_item)) {}

HRESULT CItemMoniker::GetClassID(CLSID* classId) {
    if (classId == nullptr) return E_POINTER;
    *classId = CLSID_ItemMoniker;
    return S_OK;
}

HRESULT CItemMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID, void** out) {
    if (out != nullptr) *out = nullptr;
    return NOT_IMPLEMENTED();
}

HRESULT CItemMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID, void** out) {
    if (out != nullptr) *out = nullptr;
    return NOT_IMPLEMENTED();
}

HRESULT CItemMoniker::IsEqual(IMoniker* other) {
    if (other == nullptr) return E_INVALIDARG;
    // The delimiter takes no part: "!" with "Doc" equals "/" with "DOC". A moniker of another
    // class gives S_FALSE, not an error.
    const auto* item = dynamic_cast<const CItemMoniker*>(other);
    return item != nullptr && item->m_folded == m_folded ? S_OK : S_FALSE;
}

HRESULT CItemMoniker::Hash(DWORD* hash) {
    if (hash == nullptr) return E_POINTER;
    DWORD value = 2166136261u;  // FNV-1a over the folded item
    for (wchar_t c : m_folded) {
        value ^= static_cast<DWORD>(c);
        value *= 16777619u;
    }
    *hash = value;
    return S_OK;
}

HRESULT CItemMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    if (name == nullptr) return E_POINTER;
    // The copy includes the terminator and comes from the task allocator, so the caller frees it
    // with CoTaskMemFree.
    const std::wstring text = m_delimiter + m_item;
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (*name == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(*name, text.c_str(), text.size() + 1);
    return S_OK;
}

}  // namespace platform

HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker) {
    if (moniker == nullptr) return E_INVALIDARG;
    *moniker = nullptr;
    // An item is required, whereas a null delimiter is taken as an empty one.
    if (item == nullptr) return E_INVALIDARG;
    *moniker = MakeComObject<platform::CItemMoniker>(delimiter != nullptr ? delimiter : L"", item).Detach();
    return *moniker != nullptr ? S_OK : E_OUTOFMEMORY;
}
