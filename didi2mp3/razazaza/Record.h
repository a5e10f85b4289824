// CRecord: one track of the library, as IRecord.
#pragma once

#include "didi2mp3/razazaza/ModuleCount.h"
#include "didi2mp3/razazaza/Razazaza.h"
#include "didi2mp3/razazaza/RecordInfo.h"
#include "platform/com/ComObject.h"
#include "platform/com/IDispatchImpl.h"

class CRecords;

inline constexpr DispMember<IRecord> kRecordMembers[] = {
    DispPropGet<&IRecord::get_ID>(L"ID", 1),
    DispPropGet<&IRecord::get_Title>(L"Title", 2),
    DispPropGet<&IRecord::get_Length>(L"Length", 3),
    DispPropGet<&IRecord::get_Album>(L"Album", 4),
    DispPropGet<&IRecord::get_Artist>(L"Artist", 5),
    DispPropGet<&IRecord::get_FileName>(L"FileName", 6),
    DispPropPut<&IRecord::put_Didi>(L"Didi", 7),
    DispPropGet<&IRecord::get_Didi>(L"Didi", 7),
    DispPropPut<&IRecord::put_DidiServerID>(L"DidiServerID", 8),
    DispPropGet<&IRecord::get_DidiServerID>(L"DidiServerID", 8),
    DispPropPut<&IRecord::put_Registered>(L"Registered", 9),
    DispPropGet<&IRecord::get_Registered>(L"Registered", 9),
};

class CRecord final
    : public ComObject<ComInterface<IDispatchImpl<IRecord, kRecordMembers>, IID_IRecord, IID_IDispatch>> {
public:
    // A new record (null texts, zeros, false, no collection) with one reference for the caller.
    static HRESULT Create(CRecord** record);

    HRESULT STDMETHODCALLTYPE get_ID(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Title(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Length(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_Album(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Artist(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_FileName(BSTR* value) override;
    // Stores the text up to its first zero character; a record of a collection saves the library.
    HRESULT STDMETHODCALLTYPE put_Didi(BSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Didi(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_DidiServerID(LONG value) override;
    HRESULT STDMETHODCALLTYPE get_DidiServerID(LONG* value) override;
    HRESULT STDMETHODCALLTYPE put_Registered(VARIANT_BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_Registered(VARIANT_BOOL* value) override;

    CRecordInfo& Info() { return m_info; }
    const CRecordInfo& Info() const { return m_info; }
    // The collection that holds the record (not counted), or null.
    CRecords* Owner() const { return m_owner; }
    void SetOwner(CRecords* owner) { m_owner = owner; }
    // False while the music file was missing when the library was loaded.
    bool IsAvailable() const { return m_available; }
    void SetAvailable(bool available) { m_available = available; }

private:
    friend struct ComObjectMaker;  // made through Create
    CRecord() = default;
    ~CRecord() = default;

    razazaza::CModuleObject m_module;
    CRecordInfo m_info;
    CRecords* m_owner = nullptr;
    bool m_available = true;
};
