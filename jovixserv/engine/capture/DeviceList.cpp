/*
 * Fills a sorted list of device monikers from the system device enumerator and lets callers read
 * or prune it. Enumerate binds each moniker's property bag for its friendly name and passes both
 * to Insert, which finds the sorted place, so no separate sort follows. The removal methods and
 * Clear then work on the same vector, and positions shift with every change.
 */
#include "jovixserv/engine/capture/DeviceList.h"

#include <algorithm>
#include <new>

#include "jovixserv/common/TracePoint.h"
#include "platform/com/BstrText.h"
#include "platform/com/TaskMem.h"
#include "platform/com/Variant.h"
#include "platform/dshow/DShow.h"
#include "platform/kernel/Text.h"

HRESULT CDeviceList::Create(const CComponentsCheck* owner, std::unique_ptr<CDeviceList>* out) {
    if (out == nullptr) return E_POINTER;
    out->reset();
    if (owner == nullptr) return E_FAIL;
    out->reset(new (std::nothrow) CDeviceList(owner));
    return *out ? S_OK : E_OUTOFMEMORY;
}

CDeviceList::~CDeviceList() { Clear(); }

HRESULT CDeviceList::Enumerate(REFCLSID category) {
    if (m_enumerated || m_owner == nullptr) return E_UNEXPECTED;
    // Set before any work, so a failed attempt also uses up the one call; Clear does not reset it.
    m_enumerated = true;
    CComPtr<ICreateDevEnum> devices;
    HRESULT hr = TRACE_POINT().Check(
        DShowCreateInstance(CLSID_SystemDeviceEnum, nullptr, IID_ICreateDevEnum, reinterpret_cast<void**>(&devices)));
    if (FAILED(hr)) return hr;
    CComPtr<IEnumMoniker> monikers;
    hr = TRACE_POINT().Check(devices->CreateClassEnumerator(category, &monikers, 0));
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !monikers) return S_OK;  // no device of that category

    IMoniker* next = nullptr;
    while (monikers->Next(1, &next, nullptr) == S_OK) {
        CComPtr<IMoniker> moniker;
        // Attach takes over the reference Next handed out without adding one, so each way out of
        // the loop body releases it.
        moniker.Attach(next);
        CComPtr<IPropertyBag> bag;
        // A device without a readable bag or a non-empty text name is skipped, and the others are
        // still listed.
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
            continue;
        VARIANT value{};
        value.vt = VT_EMPTY;
        if (FAILED(bag->Read(L"FriendlyName", &value, nullptr))) continue;
        std::string name = value.vt == VT_BSTR ? platform::BstrToUtf8(value.bstrVal) : std::string();
        VariantClear(&value);
        if (name.empty()) continue;
        hr = Insert(moniker, name);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CDeviceList::Insert(IMoniker* moniker, const std::string& name) {
    try {
        Entry entry{moniker, name, name};
        // Only ASCII letters change, so multi-byte UTF-8 characters stay intact: "alpha" becomes
        // "ALPHA" and sorts before "Zoom".
        std::transform(entry.upperName.begin(), entry.upperName.end(), entry.upperName.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        // Behind every entry of the same name: the first place whose name is greater.
        auto place = std::upper_bound(m_entries.begin(), m_entries.end(), entry.upperName,
                                      [](const std::string& upper, const Entry& e) {
                                          return std::lexicographical_compare(
                                              upper.begin(), upper.end(), e.upperName.begin(), e.upperName.end(),
                                              [](char a, char b) {
                                                  // Compared unsigned, a UTF-8 byte such as 0xC3 (195)
                                                  // sorts after 'Z' (90); as a signed char it would be
                                                  // negative and sort first.
                                                  return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
                                              });
                                      });
        m_entries.insert(place, std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

const CDeviceList::Entry* CDeviceList::GetAt(int index) const {
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return nullptr;
    // Points into the vector, so an insertion, removal or Clear can invalidate it.
    return &m_entries[static_cast<size_t>(index)];
}

int CDeviceList::GetCount() const { return static_cast<int>(m_entries.size()); }

HRESULT CDeviceList::RemoveByName(const char* name) {
    if (name == nullptr) return E_POINTER;
    // Compares the original spelling, so case matters; with duplicates, repeated calls remove one
    // each until S_FALSE.
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; });
    if (found == m_entries.end()) return S_FALSE;
    m_entries.erase(found);
    return S_OK;
}

HRESULT CDeviceList::RemoveByDisplayName(const wchar_t* text) {
    if (text == nullptr) return E_POINTER;
    size_t before = m_entries.size();
    std::erase_if(m_entries, [&](const Entry& e) {
        LPOLESTR displayName = nullptr;
        if (FAILED(e.moniker->GetDisplayName(nullptr, nullptr, &displayName)) || displayName == nullptr) return false;
        // An empty text is found in any string, so it removes each entry whose display name can be
        // read.
        bool contains = std::wstring_view(displayName).find(text) != std::wstring_view::npos;
        CoTaskMemFree(displayName);
        return contains;
    });
    return m_entries.size() != before ? S_OK : S_FALSE;
}

void CDeviceList::Clear() { m_entries.clear(); }
