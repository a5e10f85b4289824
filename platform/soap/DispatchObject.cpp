/*
 * Supplies the parts that late-bound objects share: stock answers for type information, and Fail,
 * which reports one failure through both the thread's error object and the caller's EXCEPINFO.
 */
#include "platform/soap/DispatchObject.h"

#include "platform/com/ComPtr.h"
#include "platform/kernel/Text.h"

namespace platform::soap {

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) { return NoTypeInfoCount(count); }

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return NoTypeInfo(info); }

HRESULT DispatchObject::Fail(HRESULT hr, const std::string& text, EXCEPINFO* exception) {
    const std::wstring description = Utf8ToWide(text);
    CComPtr<ICreateErrorInfo> create;
    // A failure to build the error object is passed over, so the HRESULT below still reaches the
    // caller.
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(GUID_NULL);
        create->SetSource(const_cast<LPOLESTR>(L"SoapClient"));
        create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
        CComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))))
            SetErrorInfo(0, info);
    }
    // With an EXCEPINFO, `hr` travels in scode, and the caller has to free both strings.
    if (exception == nullptr) return hr;
    *exception = {};
    exception->bstrSource = SysAllocString(L"SoapClient");
    exception->bstrDescription = SysAllocString(description.c_str());
    exception->scode = hr;
    return DISP_E_EXCEPTION;
}

}  // namespace platform::soap
