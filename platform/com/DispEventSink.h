// CDispEventSink: receives the events of one dispinterface for an owner object and calls
// the owner's handlers from a dispatch table over the owner's class:
//
//   class CLibraryDlg {
//       HRESULT OnRecordAdded(IDispatch* record);
//       static constexpr DispMember<CLibraryDlg> kEngineEvents[] = {
//           DispMethod<&CLibraryDlg::OnRecordAdded>(L"OnRecordAdded", 2), ...};
//       CDispEventSink<CLibraryDlg> m_engineSink{this, DIID__IEngineEvents, kEngineEvents};
//   };
//   m_engineSink.Advise(engine);  ...  m_engineSink.Unadvise(engine);
//
// The sink lives inside its owner and is not counted: AddRef and Release do nothing, so
// the owner must unadvise before it goes. Events whose dispid is not in the table are
// accepted and ignored (S_OK).
#pragma once

#include <span>

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"

// Connects `sink` to the connection point for `iid` of `source`; the cookie identifies it.
HRESULT AtlAdvise(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie);
HRESULT AtlUnadvise(IUnknown* source, REFIID iid, DWORD cookie);

template <class T>
class CDispEventSink final : public IDispatch {
public:
    CDispEventSink(T* owner, REFIID eventIid, std::span<const DispMember<T>> table)
        : m_owner(owner), m_iid(eventIid), m_table(table) {}
    CDispEventSink(const CDispEventSink&) = delete;
    CDispEventSink& operator=(const CDispEventSink&) = delete;

    // E_UNEXPECTED when already connected; the source's failure otherwise.
    HRESULT Advise(IUnknown* source) {
        if (m_cookie != 0) return E_UNEXPECTED;
        return AtlAdvise(source, static_cast<IDispatch*>(this), m_iid, &m_cookie);
    }
    // Disconnects from `source` (the object given to Advise); S_FALSE when not connected.
    // A source whose process has ended fails (RPC_S_SERVER_UNAVAILABLE, RPC_E_SERVER_DIED),
    // but its connection ended with it: the sink is free to connect again.
    HRESULT Unadvise(IUnknown* source) {
        if (m_cookie == 0) return S_FALSE;
        const HRESULT hr = AtlUnadvise(source, m_iid, m_cookie);
        if (SUCCEEDED(hr) || hr == RPC_S_SERVER_UNAVAILABLE || hr == RPC_E_SERVER_DIED) m_cookie = 0;
        return hr;
    }
    DWORD Cookie() const { return m_cookie; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != m_iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return platform::NoTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        return platform::NoTypeInfo(info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return platform::dispatch::GetIDsOfNames<T>(m_table, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) override {
        const HRESULT hr =
            platform::dispatch::Invoke<T>(m_table, *m_owner, id, flags, params, result, exception, argError);
        return hr == DISP_E_MEMBERNOTFOUND ? S_OK : hr;
    }

private:
    T* m_owner;
    IID m_iid;
    std::span<const DispMember<T>> m_table;
    DWORD m_cookie = 0;
};
