/*
 * Builds error objects and keeps at most one of them per thread as that thread's current error
 * information. A failing method creates an object, fills it through ICreateErrorInfo and stores
 * its IErrorInfo side with SetErrorInfo; both interfaces work on the same fields. GetErrorInfo
 * moves the stored reference out to the caller, so a second call finds nothing. FillException
 * takes it the same way to turn a failed dispatch call into an EXCEPINFO.
 */
#include "platform/com/ErrorInfo.h"

#include <new>

#include "platform/com/ComBSTR.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchTable.h"

namespace {

class ErrorObject final
    : public ComObject<ComInterface<IErrorInfo, IID_IErrorInfo>, ComInterface<ICreateErrorInfo, IID_ICreateErrorInfo>> {
public:
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return m_source.CopyTo(out); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override { return m_description.CopyTo(out); }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return m_helpFile.CopyTo(out); }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
        if (!context) return E_INVALIDARG;
        *context = m_helpContext;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
        m_guid = guid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR text) override { return Set(m_source, text); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR text) override { return Set(m_description, text); }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR text) override { return Set(m_helpFile, text); }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD context) override {
        m_helpContext = context;
        return S_OK;
    }

private:
    ~ErrorObject() = default;

    // Null text is valid and leaves the field null, so a null copy counts as out of memory only
    // when there was text. The copy is made before the field is touched, so a failed allocation
    // keeps the old text.
    static HRESULT Set(CComBSTR& field, LPOLESTR text) {
        BSTR copy = SysAllocString(text);
        if (text && !copy) return E_OUTOFMEMORY;
        field.Attach(copy);
        return S_OK;
    }

    GUID m_guid = GUID_NULL;
    CComBSTR m_source;
    CComBSTR m_description;
    CComBSTR m_helpFile;
    DWORD m_helpContext = 0;
};

// The calling thread's error information; released when the thread ends.
thread_local CComPtr<IErrorInfo> t_errorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = MakeComObject<ErrorObject>().Detach();
    return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    t_errorInfo = info;
    return S_OK;
}

// Detach hands over the thread's own reference without an AddRef, so the caller must release it. A
// non-zero `reserved` returns before that and leaves the stored information in place.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *info = t_errorInfo.Detach();
    return *info ? S_OK : S_FALSE;
}

namespace platform::dispatch {

void FillException(HRESULT hr, EXCEPINFO* exception) {
    *exception = EXCEPINFO{};
    exception->scode = hr;
    CComPtr<IErrorInfo> info;
    // S_FALSE is also a success code but comes with a null pointer, so the test must be for S_OK
    // exactly. Without information the strings stay null and only scode is set.
    if (GetErrorInfo(0, &info) == S_OK) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        info->GetHelpFile(&exception->bstrHelpFile);
        info->GetHelpContext(&exception->dwHelpContext);
    }
}

}  // namespace platform::dispatch
