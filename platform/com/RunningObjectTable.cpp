#include "platform/com/RunningObjectTable.h"

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/ComEnumSnapshot.h"
#include "platform/com/ComPtr.h"

namespace platform {
namespace {

using CEnumRunningMonikers =
    CComEnumSnapshot<IEnumMoniker, IID_IEnumMoniker, IMoniker*, CComPtr<IMoniker>, CComPtrCopy<IMoniker>>;

DWORD HashOf(IMoniker* name) {
    DWORD hash = 0;
    return SUCCEEDED(name->Hash(&hash)) ? hash : 0;
}

// The process's table. Moniker methods (Hash, IsEqual) are called with the lock held and must
// not call the table; objects and monikers are released only after the lock is dropped.
class CRunningObjectTable final : public IRunningObjectTable {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IRunningObjectTable) {
            *object = static_cast<IRunningObjectTable*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The table lives as long as the process: the count never brings it down.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }

    HRESULT STDMETHODCALLTYPE Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) override {
        if (cookie != nullptr) *cookie = 0;
        if (object == nullptr || name == nullptr || cookie == nullptr) return E_INVALIDARG;
        if ((flags & ~(ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT)) != 0) return E_INVALIDARG;
        const DWORD hash = HashOf(name);
        std::lock_guard lock(m_lock);
        if (m_nextCookie == 0) return E_OUTOFMEMORY;  // every cookie of the process has been handed out
        bool already = false;
        for (const auto& [key, entry] : m_entries)
            if (entry.hash == hash && name->IsEqual(entry.name) == S_OK) {
                already = true;
                break;
            }
        try {
            m_entries.emplace(m_nextCookie, Entry{object, name, hash});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        *cookie = m_nextCookie++;
        return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Revoke(DWORD cookie) override {
        Entry gone;
        {
            std::lock_guard lock(m_lock);
            auto it = m_entries.find(cookie);
            if (it == m_entries.end()) return E_INVALIDARG;
            gone = std::move(it->second);
            m_entries.erase(it);
        }
        return S_OK;  // `gone` lets the object and the moniker go here, outside the lock
    }

    HRESULT STDMETHODCALLTYPE IsRunning(IMoniker* name) override {
        if (name == nullptr) return E_INVALIDARG;
        CComPtr<IUnknown> object = Find(name);
        return object ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE GetObject(IMoniker* name, IUnknown** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (name == nullptr) return E_INVALIDARG;
        CComPtr<IUnknown> found = Find(name);
        if (!found) return MK_E_UNAVAILABLE;
        *object = found.Detach();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE EnumRunning(IEnumMoniker** monikers) override {
        if (monikers == nullptr) return E_POINTER;
        *monikers = nullptr;
        std::vector<CComPtr<IMoniker>> names;
        try {
            std::lock_guard lock(m_lock);
            names.reserve(m_entries.size());
            for (const auto& [key, entry] : m_entries) names.push_back(entry.name);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return CEnumRunningMonikers::Create(std::move(names), nullptr, monikers);
    }

private:
    struct Entry {
        CComPtr<IUnknown> object;
        CComPtr<IMoniker> name;
        DWORD hash = 0;
    };

    // The object of the oldest registration under an equal moniker, with a reference.
    CComPtr<IUnknown> Find(IMoniker* name) {
        const DWORD hash = HashOf(name);
        std::lock_guard lock(m_lock);
        for (const auto& [key, entry] : m_entries)
            if (entry.hash == hash && name->IsEqual(entry.name) == S_OK) return entry.object;
        return nullptr;
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::map<DWORD, Entry> m_entries;  // by cookie: oldest first
    DWORD m_nextCookie = 1;
};

}  // namespace
}  // namespace platform

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** table) {
    if (table == nullptr) return E_INVALIDARG;
    // Made once and never destroyed: registrations left at exit may hold objects whose
    // modules are already unloaded, so they are not released.
    static platform::CRunningObjectTable* const instance = new platform::CRunningObjectTable;
    return CComPtr<IRunningObjectTable>(instance).CopyTo(table);
}
