/*
 * Gives clients access to one track's fields, copying texts out so that they never share the
 * record's storage. Setters change the fields in memory, and put_Didi alone goes on to save the
 * owning collection.
 */
#include "didi2mp3/razazaza/Record.h"

#include <cwchar>
#include <new>

#include "didi2mp3/razazaza/Records.h"
#include "jovixserv/common/TracePoint.h"

namespace {

// The caller owns the copy and frees it with SysFreeString.
HRESULT CopyText(const CComBSTR& text, BSTR* value) {
    if (value == nullptr) return TRACE_POINT().Check(E_POINTER);
    return TRACE_POINT().Check(text.CopyTo(value));
}

// T is deduced from both arguments, so the stored field and the out value must have exactly the
// same type.
template <class T>
HRESULT CopyValue(T stored, T* value) {
    if (value == nullptr) return TRACE_POINT().Check(E_POINTER);
    *value = stored;
    return S_OK;
}

}  // namespace

HRESULT CRecord::Create(CRecord** record) {
    if (record == nullptr) return TRACE_POINT().Check(E_POINTER);
    *record = MakeComObject<CRecord>().Detach();
    return *record ? S_OK : TRACE_POINT().Check(E_OUTOFMEMORY);
}

HRESULT CRecord::get_ID(BSTR* value) { return CopyText(m_info.ID, value); }
HRESULT CRecord::get_Title(BSTR* value) { return CopyText(m_info.Title, value); }
HRESULT CRecord::get_Length(LONG* value) { return CopyValue(m_info.Length, value); }
HRESULT CRecord::get_Album(BSTR* value) { return CopyText(m_info.Album, value); }
HRESULT CRecord::get_Artist(BSTR* value) { return CopyText(m_info.Artist, value); }
HRESULT CRecord::get_FileName(BSTR* value) { return CopyText(m_info.FileName, value); }
HRESULT CRecord::get_Didi(BSTR* value) { return CopyText(m_info.Didi, value); }
HRESULT CRecord::get_DidiServerID(LONG* value) { return CopyValue(m_info.DidiServerID, value); }

HRESULT CRecord::put_Didi(BSTR value) {
    try {
        // Null clears the text. The exception is caught below because it must not cross the COM
        // boundary.
        m_info.Didi = value ? CComBSTR(std::wstring_view(value, std::wcslen(value))) : CComBSTR();
    } catch (const std::bad_alloc&) {
        return TRACE_POINT().Check(E_OUTOFMEMORY);
    }
    if (m_owner == nullptr) return S_OK;
    // A failed save is reported, but the new text stays in the record.
    return TRACE_POINT().Check(m_owner->Save());
}

HRESULT CRecord::put_DidiServerID(LONG value) {
    // Not saved here; the next save of the collection writes it.
    m_info.DidiServerID = value;
    return S_OK;
}

HRESULT CRecord::put_Registered(VARIANT_BOOL value) {
    // Anything but 0 counts as true: a client's 1 is stored as true and read back as VARIANT_TRUE,
    // which is -1.
    m_info.Registered = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT CRecord::get_Registered(VARIANT_BOOL* value) {
    return CopyValue(m_info.Registered ? VARIANT_TRUE : VARIANT_FALSE, value);
}
